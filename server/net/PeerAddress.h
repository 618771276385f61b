// Client addresses as the service compares them in its allow-lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmar::net {

// "a.b.c.d" for IPv4 and for IPv4 clients seen on an IPv6 socket (::ffff:a.b.c.d); other IPv6
// addresses in full, eight groups without leading zeros: "0:0:0:0:0:0:0:1".
std::string ipv4Text(const std::array<std::uint8_t, 4>& bytes);
std::string ipv6Text(const std::array<std::uint8_t, 16>& bytes);

} // namespace velmar::net
