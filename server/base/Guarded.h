// A value that can only be reached while its lock is held: with(fn) or a locked handle.
#pragma once

#include <mutex>
#include <utility>

namespace velmar {

// The lock lives next to the value it guards, so no comment has to say which lock guards what, and
// code that forgets the lock does not compile. Mutex is std::mutex unless re-entry is real (then say
// where at the declaration).
template <typename T, typename Mutex = std::mutex>
class Guarded {
public:
    template <typename... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Runs fn(value) with the lock held and returns what fn returns. fn must not call out to code that
    // could take this lock on another thread and wait for us.
    template <typename Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }
    template <typename Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(std::as_const(value_));
    }

    // A handle that holds the lock for as long as it lives.
    template <typename U>
    class Locked {
    public:
        U* operator->() const { return value_; }
        U& operator*() const { return *value_; }

    private:
        friend class Guarded;
        Locked(Mutex& mutex, U& value) : lock_(mutex), value_(&value) {}
        std::unique_lock<Mutex> lock_;
        U* value_;
    };

    Locked<T> lock() { return Locked<T>(mutex_, value_); }
    Locked<const T> lock() const { return Locked<const T>(mutex_, value_); }

    // A copy taken under the lock.
    T copy() const {
        return with([](const T& v) { return v; });
    }

private:
    mutable Mutex mutex_;
    T value_;
};

} // namespace velmar
