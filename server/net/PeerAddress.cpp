// Client addresses as the service compares them in its allow-lists.
#include "PeerAddress.h"

#include <algorithm>
#include <cstdio>

namespace velmar::net {

std::string ipv4Text(const std::array<std::uint8_t, 4>& b) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

std::string ipv6Text(const std::array<std::uint8_t, 16>& b) {
    const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) &&
                        b[10] == 0xFF && b[11] == 0xFF;
    if (mapped)
        return ipv4Text({b[12], b[13], b[14], b[15]});
    std::string full;
    char text[8];
    for (int g = 0; g < 8; ++g) {
        // Each group is two bytes, high byte first, in hex without leading zeros and with no "::"
        // shortening; bytes 0x00 0x01 give "1".
        std::snprintf(text, sizeof text, "%x", (b[2 * g] << 8) | b[2 * g + 1]);
        if (g)
            full += ':';
        full += text;
    }
    return full;
}

} // namespace velmar::net
