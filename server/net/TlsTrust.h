// Which certificate authorities a TLS client trusts.
#pragma once

#include <string>
#include <vector>

namespace velmar::net {

struct TlsTrust {
    // The system's trust store (/etc/ssl/certs).
    bool systemStore = true;
    // More authorities as PEM text (tests add their own).
    std::vector<std::string> extraAuthoritiesPem;
};

} // namespace velmar::net
