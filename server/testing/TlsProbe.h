// A blocking TLS client for the server tests, on OpenSSL directly so that a test chooses exactly what it
// offers (protocol versions, cipher suites) and sees what the server chose and which certificate it
// showed. No certificate is checked by an authority: tests compare the fingerprint, as a client pinning
// a self-signed certificate does.
#pragma once

#include "RawConnection.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/time.h>

#include <memory>
#include <optional>
#include <string>

namespace velmar::testing {

struct TlsOffer {
    int minVersion = TLS1_2_VERSION;
    int maxVersion = 0;    // 0: the newest the library knows
    std::string ciphers12; // empty: the library's default
    std::string ciphers13; // empty: the library's default
};

// SHA-256 of a certificate as the certificate tools print it ("AB:CD:..."); empty without one.
inline std::string fingerprintOfCertificate(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), digest, &length) != 1)
        return {};
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        if (i)
            out += ':';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

// The same for a certificate in PEM text, computed here rather than taken from a server.
inline std::string fingerprintOf(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    return fingerprintOfCertificate(cert.get());
}

class TlsProbe {
public:
    // source: the local address to connect from (another loopback address such as 127.0.0.2).
    TlsProbe(const std::string& host, int port, const TlsOffer& offer = {}, const std::string& source = {})
        : tcp_(host, port, source) {
        if (!tcp_.connected()) {
            error_ = "no TCP connection";
            return;
        }
        // Blocking calls give up after this long instead of hanging a test.
        timeval limit{20, 0};
        ::setsockopt(tcp_.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(tcp_.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ctx_.reset(SSL_CTX_new(TLS_client_method()));
        // Level 0 lets the test offer the old protocols and suites the system would not offer itself.
        SSL_CTX_set_security_level(ctx_.get(), 0);
        SSL_CTX_set_min_proto_version(ctx_.get(), offer.minVersion);
        SSL_CTX_set_max_proto_version(ctx_.get(), offer.maxVersion);
        if (!offer.ciphers12.empty())
            SSL_CTX_set_cipher_list(ctx_.get(), offer.ciphers12.c_str());
        if (!offer.ciphers13.empty())
            SSL_CTX_set_ciphersuites(ctx_.get(), offer.ciphers13.c_str());
        ssl_.reset(SSL_new(ctx_.get()));
        SSL_set_fd(ssl_.get(), tcp_.fd());
        SSL_set_tlsext_host_name(ssl_.get(), "localhost");
        if (SSL_connect(ssl_.get()) != 1) {
            char text[256] = "handshake failed";
            if (const unsigned long code = ERR_get_error())
                ERR_error_string_n(code, text, sizeof text);
            ERR_clear_error();
            error_ = text;
            return;
        }
        ok_ = true;
    }
    ~TlsProbe() {
        if (ok_)
            SSL_shutdown(ssl_.get());
    }
    TlsProbe(const TlsProbe&) = delete;
    TlsProbe& operator=(const TlsProbe&) = delete;

    // The handshake succeeded.
    bool connected() const { return ok_; }
    const std::string& error() const { return error_; }
    std::string protocol() const { return ok_ ? SSL_get_version(ssl_.get()) : ""; }
    std::string cipher() const { return ok_ ? SSL_get_cipher_name(ssl_.get()) : ""; }
    // SHA-256 of the server's certificate as "AB:CD:...".
    std::string fingerprint() const {
        if (!ok_)
            return {};
        std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(ssl_.get()), X509_free);
        return fingerprintOfCertificate(cert.get());
    }

    bool send(const std::string& data) {
        return ok_ && SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size())) ==
                          static_cast<int>(data.size());
    }

    // The next whole response: framed by Content-Length, chunks (body de-chunked) or the close.
    std::optional<RawResponse> readResponse() {
        for (;;) {
            const auto headEnd = pending_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                RawResponse r;
                r.head = pending_.substr(0, headEnd);
                r.status = std::atoi(r.head.c_str() + r.head.find(' ') + 1);
                const std::string length = r.header("Content-Length");
                const std::string rest = pending_.substr(headEnd + 4);
                if (!length.empty()) {
                    const std::size_t need = std::stoul(length);
                    if (rest.size() >= need) {
                        r.body = rest.substr(0, need);
                        pending_.erase(0, headEnd + 4 + need);
                        return r;
                    }
                } else if (r.header("Transfer-Encoding") == "chunked") {
                    const auto end = rest.find("\r\n0\r\n\r\n");
                    if (end != std::string::npos || rest.rfind("0\r\n\r\n", 0) == 0) {
                        const std::size_t used = end == std::string::npos ? 5 : end + 7;
                        if (auto body = dechunk(rest.substr(0, used))) {
                            r.body = *body;
                            pending_.erase(0, headEnd + 4 + used);
                            return r;
                        }
                    }
                } else if (closed_) {
                    r.body = rest;
                    pending_.clear();
                    return r;
                }
            }
            if (closed_)
                return std::nullopt;
            fill();
        }
    }

    // Sends one request and reads its response.
    std::optional<RawResponse> exchange(const std::string& request) {
        if (!send(request))
            return std::nullopt;
        return readResponse();
    }

    // Whether the server ended the connection with the TLS close alert (not just by dropping it).
    bool closedCleanly() {
        while (!closed_ && fill()) {
        }
        return cleanClose_;
    }

private:
    bool fill() {
        char buf[16384];
        const int n = SSL_read(ssl_.get(), buf, sizeof buf);
        if (n > 0) {
            pending_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        cleanClose_ = SSL_get_error(ssl_.get(), n) == SSL_ERROR_ZERO_RETURN;
        ERR_clear_error();
        closed_ = true;
        return false;
    }

    struct CtxFree {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    struct SslFree {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    RawConnection tcp_;
    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_; // before tcp_ in destruction: declared after it
    bool ok_ = false;
    std::string error_;
    std::string pending_;
    bool closed_ = false;
    bool cleanClose_ = false;
};

} // namespace velmar::testing
