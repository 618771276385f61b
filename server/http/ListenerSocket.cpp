// Socket settings shared by every HTTP listener of the program.
#include "ListenerSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace velmar {

void applyListenerSocketOptions(int sock) {
    int yes = 1;
    // SO_REUSEADDR lets a restart bind while old connections linger in TIME_WAIT; unlike
    // SO_REUSEPORT it never lets a second listener share the port.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Replies go out as headers and body in separate writes: without this, Nagle's algorithm and
    // the client's delayed ACK hold every keep-alive reply back by tens of milliseconds. Accepted
    // sockets inherit the option.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    int domain = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(sock, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_INET6)
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
}

void raiseListenBacklog(int sock) {
    if (sock >= 0)
        ::listen(sock, SOMAXCONN);
}

} // namespace velmar
