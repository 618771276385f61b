// A TLS server's identity (certificate chain and private key, PEM) and its protocol settings: TLS 1.2
// and 1.3 only, forward-secret AEAD cipher suites, no compression, no renegotiation. The identity can
// be read again from its files while the server runs: connections accepted afterwards get the new one,
// those already open keep theirs.
#pragma once

#include <memory>
#include <string>

namespace velmar::net {

class TlsServerContext {
public:
    // Reads the certificate chain and the private key. The key must be a regular file that neither its
    // group nor others may read; with keyMayBeLink false a key file that is a symbolic link is refused
    // too (a file the program made itself). nullptr with error filled (naming the file) otherwise.
    static std::shared_ptr<TlsServerContext> fromFiles(const std::string& certificatePath,
                                                       const std::string& keyPath, bool keyMayBeLink,
                                                       std::string& error);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    // Reads both files again with the same checks. On success new connections get the new pair; on
    // failure the pair in use stays and error says why.
    bool reload(std::string& error);

    // SHA-256 of the certificate in use (DER), as "AB:CD:...", the way certificate tools print it.
    std::string fingerprint() const;

    // The context itself, for the library's own classes (see TlsServerContextImpl.h).
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    explicit TlsServerContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace velmar::net
