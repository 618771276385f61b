// Repeated failures from one client address slowed down: from the fifth failure in a row that address
// is refused without a check for a time that doubles with every further failure, up to a cap. The
// caller answers 429 with Retry-After instead of holding a thread in a sleep.
#pragma once

#include "base/Guarded.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmar {

class AddressSlowdown {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kFailuresBeforeDelay = 5;
    static constexpr std::chrono::seconds kFirstDelay{1};
    static constexpr std::chrono::seconds kMaxDelay{60};
    // Failures older than this are forgotten.
    static constexpr std::chrono::minutes kForget{15};
    // Addresses remembered at most; beyond it the oldest failures are forgotten first.
    static constexpr std::size_t kMaxAddresses = 4096;

    explicit AddressSlowdown(Clock clock = std::chrono::steady_clock::now);

    // The seconds the address must still wait (at least 1), or nothing when it may try now. Thread-safe.
    std::optional<int> waitSeconds(const std::string& address) const;
    // Counts one more failure of the address; returns its failures in a row. Thread-safe.
    int failed(const std::string& address);
    // The address succeeded: its failures are forgotten. Thread-safe.
    void succeeded(const std::string& address);

private:
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point last{};
        std::chrono::steady_clock::time_point blockedUntil{};
    };

    Clock clock_;
    Guarded<std::unordered_map<std::string, Failures>> failures_;
};

} // namespace velmar
