// Client addresses as the service compares them: IPv4 dotted, IPv6 in full uncompressed form.
#pragma once

#include <string>
#include <vector>

namespace velmar {

// "::ffff:a.b.c.d" (an IPv4 client on an IPv6 socket) becomes "a.b.c.d"; other IPv6 addresses are
// written in full, eight groups without leading zeros ("0:0:0:0:0:0:0:1"); anything that is not an
// address is returned unchanged.
std::string normalizaEnderecoCliente(const std::string& address);

// True for the local machine's loopback clients.
bool clienteLocal(const std::string& normalizedAddress);

// The allowed-client rule: an empty list lets everyone in; otherwise the address (the IPv6 loopback
// written "localhost") must equal one of the lines, compared whole without regard to case.
bool clientePermitido(const std::vector<std::string>& lista, const std::string& normalizedAddress);

} // namespace velmar
