// A TLS client connection carrying lines (the central link): connect with certificate and name
// checks, read one line with a size cap, write; every call with its own deadline, blocking the
// calling thread. One thread may read while another writes. The same over plain TCP, for tests on
// loopback that the operator chose to run without TLS.
#pragma once

#include "TlsTrust.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velmar::net {

class NetworkCore;

enum class LineTransport { Tls, PlainTcp };

class TlsStream {
public:
    // core must outlive the stream. Throws std::runtime_error when an extra authority is not PEM.
    // With PlainTcp, trust is not used and nothing is verified.
    explicit TlsStream(NetworkCore& core, TlsTrust trust = {}, LineTransport transport = LineTransport::Tls);
    // cancel() and close.
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Name lookup, TCP connect and handshake within timeout; the certificate must chain to a trusted
    // authority and name host (or hold its address). False with error filled otherwise. A stream that
    // is open is closed first.
    bool connect(const std::string& host, int port, std::chrono::milliseconds timeout, std::string& error);

    // The next line without its "\n" (and a "\r" before it). Fails when no whole line arrives within
    // timeout, when one is longer than maxLength, at the end of the stream or on cancel(). A failed
    // read closes the stream: what was half read cannot be trusted.
    bool readLine(std::string& line, std::size_t maxLength, std::chrono::milliseconds timeout,
                  std::string& error);

    // Writes all of data within timeout; a failure closes the stream.
    bool write(std::string_view data, std::chrono::milliseconds timeout, std::string& error);

    // Says goodbye to the peer (waiting at most a second) and closes. Safe when closed.
    void close();
    // From any thread: every call in progress fails at once, later ones too.
    void cancel();
    bool isOpen() const;

    struct Impl;

private:
    NetworkCore& core_;
    std::shared_ptr<Impl> impl_;
};

} // namespace velmar::net
