// Whether an URL answers.
#include "UrlCheck.h"

#include <httplib.h>

namespace velmar {

bool verificaURL(const std::string& url) {
    try {
        const auto scheme = url.find("://");
        if (scheme == std::string::npos)
            return false;
        const auto slash = url.find('/', scheme + 3);
        const std::string origin = slash == std::string::npos ? url : url.substr(0, slash);
        const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
        httplib::Client client(origin);
        if (!client.is_valid())
            return false;
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(5, 0);
        client.set_follow_location(false);
        const auto result =
            client.Get(path.c_str(), {{"User-Agent", "InetURL:/1.0"}, {"Cache-Control", "no-cache"}});
        return result && (result->status == 200 || result->status == 302);
    } catch (...) {
        return false;
    }
}

} // namespace velmar
