// A TLS server's identity and protocol settings on OpenSSL, through Boost.Asio's SSL context.
#include "TlsServerContext.h"

#include "TlsServerContextImpl.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar::net {

namespace ssl = boost::asio::ssl;

namespace {

// TLS 1.2 suites: ECDHE key exchange (forward secrecy) with AES-GCM or ChaCha20-Poly1305 only, the
// "intermediate" set of the common server-side guidelines without the finite-field DHE suites, which
// would need parameters of their own. TLS 1.3 suites are all AEAD.
constexpr const char* kCiphers12 = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                   "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                   "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
// TLS 1.3 suites are set through their own call; the TLS 1.2 cipher list above has no effect on
// them.
constexpr const char* kCiphers13 =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
// Key exchange groups, in order of preference.
constexpr const char* kGroups = "X25519:prime256v1:secp384r1";

// Takes the oldest queued error and clears the rest, so a later call does not report this one
// again.
std::string openSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "erro desconhecido";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Reads until end of file, retrying when a signal interrupts; an empty file gives an empty string,
// while a read error gives nullopt with errno left for the caller's message.
std::optional<std::string> readFd(int fd) {
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The file's text; with forKey, refused unless it is a regular file only its owner may read.
std::optional<std::string> readPemFile(const std::string& path, bool forKey, bool mayBeLink,
                                       std::string& error) {
    // Without mayBeLink, O_NOFOLLOW makes open fail with ELOOP when the last path component is a
    // symbolic link, which the message below names; O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (mayBeLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        error = path + ": " +
                (errno == ELOOP ? std::string("e um link simbolico, recusado") : std::strerror(errno));
        return std::nullopt;
    }
    // The checks use fstat on the descriptor already open, so they apply to the very file that is
    // then read.
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) != 0) {
        error = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = path + ": nao e um arquivo comum";
    } else if (forKey && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = path + ": chave privada legivel por outros usuarios (modo " + mode +
                "), recusada; corrija com chmod 600";
    } else {
        text = readFd(fd);
        if (!text)
            error = path + ": " + std::strerror(errno);
    }
    ::close(fd);
    return text;
}

std::shared_ptr<ssl::context> makeContext(const std::string& certificatePem, const std::string& keyPem,
                                          std::string& fingerprint, std::string& error) {
    // Clears leftovers from earlier calls, so openSslError reports a failure from this context.
    ERR_clear_error();
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    SSL_CTX* ctx = context->native_handle();
    long options = SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION;
#ifdef SSL_OP_NO_CLIENT_RENEGOTIATION
    options |= SSL_OP_NO_CLIENT_RENEGOTIATION;
#endif
    SSL_CTX_set_options(ctx, options);
    // Any one setting the library refuses abandons the whole context.
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(ctx, kCiphers12) != 1 || SSL_CTX_set_ciphersuites(ctx, kCiphers13) != 1 ||
        SSL_CTX_set1_groups_list(ctx, kGroups) != 1) {
        error = "configuracao TLS recusada pela biblioteca: " + openSslError();
        return nullptr;
    }
    boost::system::error_code ec;
    // The first PEM block is the server certificate; any blocks after it are sent as the chain.
    context->use_certificate_chain(boost::asio::buffer(certificatePem), ec);
    if (ec) {
        error = "certificado invalido: " + ec.message();
        return nullptr;
    }
    context->use_private_key(boost::asio::buffer(keyPem), ssl::context::pem, ec);
    if (ec) {
        // The error code carries OpenSSL's packed code, whose reason part tells a key that does
        // not match the certificate from a key that does not parse.
        const bool mismatch =
            ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == X509_R_KEY_VALUES_MISMATCH;
        error = mismatch ? "a chave privada nao corresponde ao certificado"
                         : "chave privada invalida: " + ec.message();
        return nullptr;
    }
    // Matches the key against the certificate even when loading the key reported no error.
    if (SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        error = "a chave privada nao corresponde ao certificado";
        return nullptr;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 over the certificate gives 32 bytes, printed as 32 pairs of upper-case hex joined by
    // colons; the byte 0xAB becomes "AB".
    X509* certificate = SSL_CTX_get0_certificate(ctx);
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        error = "certificado invalido: " + openSslError();
        return nullptr;
    }
    static const char* const kHex = "0123456789ABCDEF";
    fingerprint.clear();
    for (unsigned int i = 0; i < length; ++i) {
        if (i)
            fingerprint += ':';
        fingerprint += kHex[digest[i] >> 4];
        fingerprint += kHex[digest[i] & 0xF];
    }
    return context;
}

// The certificate file may be a link and has no mode check; the key gets both checks. A file error
// names one path, while a context error names both.
bool load(const TlsServerContext::Impl& impl, TlsServerContext::Impl::Identity& out, std::string& error) {
    const auto certificate = readPemFile(impl.certificatePath, false, true, error);
    if (!certificate)
        return false;
    const auto key = readPemFile(impl.keyPath, true, impl.keyMayBeLink, error);
    if (!key)
        return false;
    std::string why;
    out.context = makeContext(*certificate, *key, out.fingerprint, why);
    if (!out.context)
        error = impl.certificatePath + ", " + impl.keyPath + ": " + why;
    return out.context != nullptr;
}

} // namespace

std::shared_ptr<TlsServerContext> TlsServerContext::fromFiles(const std::string& certificatePath,
                                                              const std::string& keyPath, bool keyMayBeLink,
                                                              std::string& error) {
    // The identity is loaded before the object exists, so a returned context always holds a
    // working identity.
    auto impl = std::make_unique<Impl>();
    impl->certificatePath = certificatePath;
    impl->keyPath = keyPath;
    impl->keyMayBeLink = keyMayBeLink;
    Impl::Identity identity;
    if (!load(*impl, identity, error))
        return nullptr;
    // Stored through current.with, the same path that reload and fingerprint use.
    impl->current.with([&](Impl::Identity& id) { id = std::move(identity); });
    return std::shared_ptr<TlsServerContext>(new TlsServerContext(std::move(impl)));
}

TlsServerContext::TlsServerContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsServerContext::~TlsServerContext() = default;

// Loads into a local identity and swaps it in only on success; connections hold their own pointer
// to the old context, so they keep it.
bool TlsServerContext::reload(std::string& error) {
    Impl::Identity identity;
    if (!load(*impl_, identity, error))
        return false;
    impl_->current.with([&](Impl::Identity& id) { id = std::move(identity); });
    return true;
}

std::string TlsServerContext::fingerprint() const {
    return impl_->current.with([](const Impl::Identity& id) { return id.fingerprint; });
}

} // namespace velmar::net
