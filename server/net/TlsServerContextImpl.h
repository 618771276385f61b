// Inside of TlsServerContext for the library's own sources: the OpenSSL context new connections take.
#pragma once

#include "TlsServerContext.h"
#include "base/Guarded.h"

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace velmar::net {

struct TlsServerContext::Impl {
    std::string certificatePath;
    std::string keyPath;
    bool keyMayBeLink = true;
    struct Identity {
        std::shared_ptr<boost::asio::ssl::context> context;
        std::string fingerprint;
    };
    // Replaced whole by a reload; a connection holds the context it started with.
    Guarded<Identity> current;

    std::shared_ptr<boost::asio::ssl::context> context() const {
        return current.with([](const Identity& id) { return id.context; });
    }
};

} // namespace velmar::net
