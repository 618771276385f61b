// A first-in first-out queue between threads: push from anywhere, wait for work with a stop token,
// take one item or drain them all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace velmar {

template <typename T>
class WorkQueue {
public:
    // Appends an item and wakes a waiting thread; never waits for one. Callable from any thread.
    void push(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        arrived_.notify_one();
    }

    // Waits until an item is there and takes the oldest; nullopt as soon as a stop is requested
    // (items still queued stay where they are). The wait looks at the queue itself, so an item
    // pushed at any moment is never missed.
    std::optional<T> pop(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait(lock, stop, [&] { return !items_.empty(); }) || stop.stop_requested())
            return std::nullopt;
        return takeFront();
    }

    // The oldest item if there is one, without waiting.
    std::optional<T> tryPop() {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        return takeFront();
    }

    // Waits up to timeout for the queue to hold something, without taking it; false on time-out or
    // stop.
    bool waitFor(std::stop_token stop, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, stop, timeout, [&] { return !items_.empty(); }) &&
               !stop.stop_requested();
    }

    // Takes every item, in order, in one step.
    std::deque<T> drain() {
        std::lock_guard lock(mutex_);
        return std::exchange(items_, {});
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    T takeFront() {
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any arrived_;
    std::deque<T> items_;
};

} // namespace velmar
