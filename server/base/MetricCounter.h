// A count that only grows, bumped from any thread without a lock (a relaxed atomic: the figure is read
// by a scrape, never used to order anything).
#pragma once

#include <atomic>
#include <cstdint>

namespace velmar {

class MetricCounter {
public:
    void add(std::uint64_t n = 1) noexcept { value_.fetch_add(n, std::memory_order_relaxed); }
    std::uint64_t value() const noexcept { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> value_{0};
};

} // namespace velmar
