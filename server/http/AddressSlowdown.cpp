// Repeated failures from one client address slowed down.
#include "AddressSlowdown.h"

#include <algorithm>

namespace velmar {

// Counts failures per client address in one map behind a single lock; each entry keeps its run of
// failures, the time of the last one and when the address may try again. failed() adds a failure
// and restarts the run if the last one is older than kForget. From kFailuresBeforeDelay on, it
// blocks the address for kFirstDelay doubled per further failure, capped at kMaxDelay.
// waitSeconds() reads that block and succeeded() drops the entry.
AddressSlowdown::AddressSlowdown(Clock clock) : clock_(std::move(clock)) {}

std::optional<int> AddressSlowdown::waitSeconds(const std::string& address) const {
    using namespace std::chrono;
    const steady_clock::time_point now = clock_();
    return failures_.with([&](const auto& map) -> std::optional<int> {
        const auto it = map.find(address);
        if (it == map.end() || it->second.blockedUntil <= now)
            return std::nullopt;
        return std::max(1, static_cast<int>(ceil<seconds>(it->second.blockedUntil - now).count()));
    });
}

int AddressSlowdown::failed(const std::string& address) {
    using namespace std::chrono;
    const steady_clock::time_point now = clock_();
    return failures_.with([&](auto& map) {
        if (map.size() >= kMaxAddresses && !map.contains(address)) {
            std::erase_if(map, [&](const auto& item) { return now - item.second.last > kForget; });
            if (map.size() >= kMaxAddresses)
                map.erase(std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
                    return a.second.last < b.second.last;
                }));
        }
        Failures& f = map[address];
        if (f.count > 0 && now - f.last > kForget)
            f.count = 0;
        ++f.count;
        f.last = now;
        if (f.count >= kFailuresBeforeDelay) {
            // With the defaults, count 5 waits 1 s, 6 waits 2 s, 7 waits 4 s, and 11 would wait 64
            // s but is capped to 60 s.
            const int doublings = std::min(f.count - kFailuresBeforeDelay, 30);
            const seconds delay =
                std::min<seconds>(kFirstDelay * (1LL << std::min(doublings, 20)), kMaxDelay);
            f.blockedUntil = now + delay;
        }
        return f.count;
    });
}

void AddressSlowdown::succeeded(const std::string& address) {
    failures_.with([&](auto& map) {
        if (!map.empty())
            map.erase(address);
    });
}

} // namespace velmar
