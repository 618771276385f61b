// How long something took, counted into fixed buckets from half a millisecond to ten seconds, from any
// thread without a lock: observing is a handful of relaxed atomic additions.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velmar {

class LatencyHistogram {
public:
    // Upper bounds of the buckets, in seconds; a last bucket takes everything longer.
    static constexpr std::array<double, 14> kBounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                    0.1,    0.25,  0.5,    1.0,   2.5,  5.0,   10.0};

    struct Snapshot {
        // cumulative[i]: observations no longer than kBounds[i].
        std::array<std::uint64_t, kBounds.size()> cumulative{};
        std::uint64_t count = 0;
        double sumSeconds = 0;
    };

    void observe(std::chrono::nanoseconds elapsed) noexcept;
    // The figures as they stand; taken while others observe, the count and the buckets agree with each
    // other (the sum may lag by the observations in progress).
    Snapshot snapshot() const noexcept;

private:
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> buckets_{};
    std::atomic<std::uint64_t> sumNanoseconds_{0};
};

} // namespace velmar
