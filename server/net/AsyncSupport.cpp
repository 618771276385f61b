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

void LogGate::log(const std::string& text) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    auto last = last_.load();
    if (last != 0 && now - last < interval_.count()) {
        ++held_;
        return;
    }
    if (!last_.compare_exchange_strong(last, now)) {
        ++held_;
        return;
    }
    const int held = held_.exchange(0);
    escreveLog(held > 0 ? text + " (mais " + std::to_string(held) + " vezes desde o ultimo aviso)" : text);
}

} // namespace velmar::net::detail
