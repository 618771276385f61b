// Addresses the HTTP client calls and the percent-decoding of paths.
#include "Url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmar::net {

namespace {

// Gives 0 to 15 for a hex digit of either case, and -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes up to 0x20 (controls and space) and from 0x7F up become "%XX" in upper case, so a space
// becomes "%20" and byte 0xC3 becomes "%C3"; '%' passes through unchanged, so an already escaped
// target is not escaped twice.
std::string escapeTarget(std::string_view target) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char makes bytes above 0x7F compare as large values, not as negative ones.
    for (unsigned char c : target) {
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

std::string Url::origin() const {
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(https ? "https://" : "http://") + h + ":" + std::to_string(port);
}

std::string Url::hostHeader() const {
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // https on port 443 gives "host", while http on port 443 gives "host:443".
    return port == (https ? 443 : 80) ? h : h + ":" + std::to_string(port);
}

bool parseUrl(std::string_view text, Url& url, std::string& error) {
    // Resetting first means a failed parse leaves no fields from an earlier address.
    url = Url{};
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) {
        error = "endereco sem esquema: " + std::string(text);
        return false;
    }
    std::string scheme(text.substr(0, sep));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") {
        error = "esquema nao suportado: " + scheme;
        return false;
    }
    url.https = scheme == "https";
    const std::string_view rest = text.substr(sep + 3);
    const auto pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    if (authority.find('@') != std::string_view::npos) {
        error = "endereco com usuario nao suportado";
        return false;
    }
    std::string_view portText;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            error = "endereco IPv6 sem ']'";
            return false;
        }
        // "[::1]:8080" gives host "::1" and leaves ":8080" to be checked for its leading colon.
        url.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "endereco invalido: " + std::string(text);
                return false;
            }
            portText = after.substr(1);
        }
    } else {
        // Without brackets the first colon splits the host from the port, and "h:" leaves an empty
        // port text, so the default port applies.
        const auto colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (url.host.empty()) {
        error = "endereco sem servidor: " + std::string(text);
        return false;
    }
    url.port = url.https ? 443 : 80;
    if (!portText.empty()) {
        int port = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // from_chars must consume the whole text, so "80x", "-1", "0" and "99999" are refused, and
        // out-of-range values fail through ec.
        if (ec != std::errc() || end != portText.data() + portText.size() || port <= 0 || port > 65535) {
            error = "porta invalida: " + std::string(portText);
            return false;
        }
        url.port = port;
    }
    std::string_view target = pathStart == std::string_view::npos ? "/" : rest.substr(pathStart);
    // The fragment is cut off and never sent.
    if (const auto hash = target.find('#'); hash != std::string_view::npos)
        target = target.substr(0, hash);
    url.target = escapeTarget(target);
    if (url.target.empty() || url.target.front() != '/')
        url.target.insert(url.target.begin(), '/');
    return true;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            // Any byte value results, including "%00", which becomes a NUL character; "%4" at the
            // end of the text is copied unchanged.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace velmar::net
