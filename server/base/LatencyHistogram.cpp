// Latency buckets counted with atomics.
#include "LatencyHistogram.h"

namespace velmar {

void LatencyHistogram::observe(std::chrono::nanoseconds elapsed) noexcept {
    // A negative duration counts as zero.
    const std::int64_t ns = elapsed.count() < 0 ? 0 : elapsed.count();
    const double seconds = static_cast<double>(ns) / 1e9;
    std::size_t i = 0;
    // Picks the first bound the time does not exceed. For 0.003 s, the first three bounds are
    // passed and i becomes 3 (bound 0.005). Anything over 10 s lands in index 14, the extra
    // bucket.
    while (i < kBounds.size() && seconds > kBounds[i])
        ++i;
    buckets_[i].fetch_add(1, std::memory_order_relaxed);
    sumNanoseconds_.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
}

LatencyHistogram::Snapshot LatencyHistogram::snapshot() const noexcept {
    Snapshot s;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < kBounds.size(); ++i) {
        total += buckets_[i].load(std::memory_order_relaxed);
        s.cumulative[i] = total;
    }
    // The count is the last cumulative figure plus that extra bucket.
    s.count = total + buckets_[kBounds.size()].load(std::memory_order_relaxed);
    s.sumSeconds = static_cast<double>(sumNanoseconds_.load(std::memory_order_relaxed)) / 1e9;
    return s;
}

} // namespace velmar
