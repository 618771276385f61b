// A Guarded<T> that threads can also wait on: every change wakes the waiters, who look again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace velmar {

// For state one thread fills and others wait for (a device's input reports, say) when a plain queue does
// not fit: the lock, the condition and the value live together, so no change can forget to wake the
// waiters and no wait can look at the value without the lock.
template <typename T>
class WaitableGuarded {
public:
    template <typename... Args>
    explicit WaitableGuarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    WaitableGuarded(const WaitableGuarded&) = delete;
    WaitableGuarded& operator=(const WaitableGuarded&) = delete;

    // Runs fn(value) with the lock held, then wakes every waiter and returns what fn returns. The wake
    // happens before the lock is let go: a waiter that sees its condition met may free this object at
    // once (the last call leaving before shutdown), and must not find a wake still under way in it.
    template <typename Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        struct Wake {
            std::condition_variable& changed;
            ~Wake() { changed.notify_all(); }
        } wake{changed_};
        return std::forward<Fn>(fn)(value_);
    }
    // Reads under the lock without waking anyone.
    template <typename Fn>
    decltype(auto) read(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(std::as_const(value_));
    }

    // Waits at most timeout for ready(value); then runs take(value) with the lock still held and returns
    // what it returns. Nothing (and take does not run) when the time ran out first.
    template <typename Ready, typename Take>
    auto waitFor(std::chrono::milliseconds timeout, Ready&& ready, Take&& take)
        -> std::optional<decltype(take(std::declval<T&>()))> {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return ready(std::as_const(value_)); }))
            return std::nullopt;
        return take(value_);
    }

    // Waits, however long it takes, for ready(value); then runs take(value) with the lock still held and
    // returns what it returns. For a wait whose end another thread guarantees (the last call leaving).
    template <typename Ready, typename Take>
    decltype(auto) wait(Ready&& ready, Take&& take) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready(std::as_const(value_)); });
        return take(value_);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    T value_;
};

} // namespace velmar
