// A log line that repeats under load (a flood refused, a queue full) written at most once per interval,
// with the count of those held back since the last one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace velmar {

class LogGate {
public:
    explicit LogGate(std::chrono::seconds interval) : interval_(interval) {}
    LogGate(const LogGate&) = delete;
    LogGate& operator=(const LogGate&) = delete;

    // Writes text to the operator log unless a line went through this gate less than an interval ago.
    void log(const std::string& text);

private:
    const std::chrono::seconds interval_;
    std::atomic<std::int64_t> last_{0};
    std::atomic<int> held_{0};
};

} // namespace velmar
