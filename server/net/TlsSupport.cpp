// TLS client set-up shared by the HTTP client and the TLS stream.
#include "TlsSupport.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace velmar::net::detail {

namespace ssl = boost::asio::ssl;

// Each call builds a new context: TLS 1.2 or later only, with the system store loaded only when
// asked for, each extra PEM authority added, and the peer's chain required to verify.
std::shared_ptr<ssl::context> makeClientContext(const TlsTrust& trust) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    boost::system::error_code ec;
    if (trust.systemStore)
        context->set_default_verify_paths(ec);
    // Authorities are added in order, and the first one that fails to parse throws, discarding the
    // context built so far.
    for (const auto& pem : trust.extraAuthoritiesPem) {
        context->add_certificate_authority(boost::asio::buffer(pem), ec);
        if (ec)
            throw std::runtime_error("autoridade certificadora invalida: " + ec.message());
    }
    // With verify_peer the handshake itself fails when the chain does not reach a trusted
    // authority.
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

template <typename Stream>
void verifyPeerAs(ssl::stream<Stream>& stream, const std::string& host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    const bool literal = !ec;
    SSL* ssl = stream.native_handle();
    // OpenSSL's own name check, so that a wrong name is reported as such ("hostname mismatch",
    // "IP address mismatch") rather than as an unspecified failure.
    if (literal) {
        // No SNI is sent for an address, since SNI carries host names only.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        // Wildcards that cover only part of a label (such as "w*") are refused, and the same name
        // is sent as SNI and set as the expected host.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl, host.c_str());
    }
    // Must run before the handshake, because OpenSSL checks these parameters while it verifies the
    // chain.
    stream.set_verify_mode(ssl::verify_peer);
}

// The template is defined here, so only these two stream types can use it.
template void verifyPeerAs(ssl::stream<boost::beast::tcp_stream>&, const std::string&);
template void verifyPeerAs(ssl::stream<boost::asio::ip::tcp::socket>&, const std::string&);

// X509_V_OK gives an empty string; any other result code gives OpenSSL's text for that code.
std::string verifyFailure(SSL* ssl) {
    const long result = SSL_get_verify_result(ssl);
    if (result == X509_V_OK)
        return {};
    return X509_verify_cert_error_string(result);
}

} // namespace velmar::net::detail
