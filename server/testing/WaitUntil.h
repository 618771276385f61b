// The one polling helper of the tests: waits for a condition with a deadline instead of hanging.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmar::testing {

// Polls pred until it holds or the deadline passes; the caller asserts on the result (with a message
// saying what never happened).
inline bool waitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

} // namespace velmar::testing
