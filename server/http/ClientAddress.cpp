// Client addresses as the service compares them.
#include "ClientAddress.h"

#include "base/TextRules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>

namespace velmar {

std::string normalizaEnderecoCliente(const std::string& address) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    const unsigned char* b = v6.s6_addr;
    const bool mapped = std::equal(b, b + 10, "\0\0\0\0\0\0\0\0\0\0") && b[10] == 0xFF && b[11] == 0xFF;
    char text[64];
    if (mapped) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
        return text;
    }
    std::string full;
    for (int g = 0; g < 8; ++g) {
        std::snprintf(text, sizeof text, "%x", (b[2 * g] << 8) | b[2 * g + 1]);
        if (g)
            full += ':';
        full += text;
    }
    return full;
}

bool clienteLocal(const std::string& a) {
    return a == "127.0.0.1" || a == "0:0:0:0:0:0:0:1" || a == "::1";
}

bool clientePermitido(const std::vector<std::string>& lista, const std::string& address) {
    if (lista.empty())
        return true;
    const std::string asListed = address == "0:0:0:0:0:0:0:1" ? "localhost" : address;
    for (const auto& line : lista)
        if (text::equalsNoCase(line, asListed))
            return true;
    return false;
}

} // namespace velmar
