// Small pieces of Boost.Asio glue shared by the library's sources.
#include "AsyncSupport.h"

#include "PeerAddress.h"

namespace velmar::net::detail {

std::string peerText(const boost::asio::ip::address& address) {
    if (address.is_v4()) {
        const auto b = address.to_v4().to_bytes();
        return ipv4Text({b[0], b[1], b[2], b[3]});
    }
    const auto b = address.to_v6().to_bytes();
    std::array<std::uint8_t, 16> bytes{};
    std::copy(b.begin(), b.end(), bytes.begin());
    return ipv6Text(bytes);
}

} // namespace velmar::net::detail
