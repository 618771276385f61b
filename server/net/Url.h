// Addresses the HTTP client calls ("http://host:port/path?query") and the percent-decoding of paths.
#pragma once

#include <string>
#include <string_view>

namespace velmar::net {

struct Url {
    bool https = false;
    std::string host;   // without brackets for IPv6 literals ("::1")
    int port = 0;       // the scheme's default when the address names none
    std::string target; // "/path?query", "/" when the address has no path
    // "http://host:port": the key under which connections to the same place are reused.
    std::string origin() const;
    // The Host header's value: the port only when it is not the scheme's default.
    std::string hostHeader() const;
};

// False with error filled for anything but http/https with a host and a valid port. Characters
// outside printable ASCII in the path go out percent-escaped.
bool parseUrl(std::string_view text, Url& url, std::string& error);

// "%41" becomes "A"; a '%' not followed by two hex digits stays as it is; '+' stays '+'.
std::string percentDecode(std::string_view text);

} // namespace velmar::net
