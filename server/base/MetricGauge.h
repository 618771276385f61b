// A figure that goes up and down (a queue's depth), set by the part that owns what it measures and read
// by a scrape without a lock (a relaxed atomic: the figure never orders anything).
#pragma once

#include <atomic>
#include <cstdint>

namespace velmar {

class MetricGauge {
public:
    void set(std::int64_t value) noexcept { value_.store(value, std::memory_order_relaxed); }
    std::int64_t value() const noexcept { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> value_{0};
};

} // namespace velmar
