// Socket settings shared by every HTTP listener of the program.
#pragma once

namespace velmar {

// Before bind: SO_REUSEADDR (never SO_REUSEPORT, so a taken port really fails), TCP_NODELAY, and
// IPv6-only for IPv6 sockets so that a second socket can take the IPv4 addresses.
void applyListenerSocketOptions(int sock);

// After bind: cpp-httplib listens with a backlog of 5, too short for a burst of clients connecting
// at once; listening again on the bound socket raises it.
void raiseListenBacklog(int sock);

} // namespace velmar
