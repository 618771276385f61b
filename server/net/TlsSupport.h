// TLS client set-up shared by the HTTP client and the TLS stream (never included by the library's
// users): the trust context and the per-connection verification of chain and host name.
#pragma once

#include "TlsTrust.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>
#include <string>

namespace velmar::net::detail {

// Throws std::runtime_error when an extra authority is not valid PEM.
std::shared_ptr<boost::asio::ssl::context> makeClientContext(const TlsTrust& trust);

// Peer verification with the host name (or IP address) checked against the certificate, and SNI
// for names.
template <typename Stream>
void verifyPeerAs(boost::asio::ssl::stream<Stream>& stream, const std::string& host);

// OpenSSL's own words for why the last verification on stream failed; empty when it did not.
std::string verifyFailure(SSL* ssl);

} // namespace velmar::net::detail
