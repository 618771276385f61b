// A plain main loop of our own for headless runs and tests.
#include "HeadlessMainLoop.h"

#include <cstdio>
#include <exception>
#include <future>

namespace velmar {

HeadlessMainLoop::~HeadlessMainLoop() {
    stop();
    // A loop that never ran (or was never run again) still holds the work handed to it: nothing will run
    // it now, so it is dropped here, which releases the invokers waiting for it.
    std::deque<std::function<void()>> leftovers;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        leftovers.swap(queue_);
    }
    leftovers.clear();
}

void HeadlessMainLoop::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (stopped_)
        return;
    queue_.push_back(std::move(fn));
    wake_.notify_one();
}

bool HeadlessMainLoop::invoke(const std::function<void()>& fn) {
    if (isLoopThread()) {
        fn();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto result = done->get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return false;
        // The queued item holds the only reference to the promise: when it is destroyed without having
        // run, the promise is destroyed unfulfilled and our wait below ends with a broken promise. A
        // reference kept here would keep the promise alive and this thread waiting for ever.
        queue_.push_back([&fn, done = std::move(done)] {
            try {
                fn();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        wake_.notify_one();
    }
    // Broken when the loop is destroyed with our item still queued.
    try {
        result.get();
    } catch (const std::future_error&) {
        return false;
    }
    return true;
}

bool HeadlessMainLoop::isLoopThread() const {
    std::lock_guard lock(mutex_);
    return loopThread_ == std::this_thread::get_id();
}

void HeadlessMainLoop::reportError(const std::string& message) {
    if (errorHandler_)
        errorHandler_(message);
    else
        std::fprintf(stderr, "main loop: %s\n", message.c_str());
}

bool HeadlessMainLoop::runOne(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty())
        return false;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
        fn();
    } catch (const std::exception& e) {
        reportError(e.what());
    } catch (...) {
        reportError("unknown error");
    }
    lock.lock();
    return true;
}

void HeadlessMainLoop::run() {
    std::unique_lock lock(mutex_);
    loopThread_ = std::this_thread::get_id();
    stopped_ = false;
    while (true) {
        wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
        if (runOne(lock))
            continue;
        if (quitting_)
            break;
    }
    // Everything queued until now runs, also what the last items queue: the queue is empty when this
    // ends, and stopped_ is set in the same hold of the lock, so nothing queued is ever left behind.
    while (runOne(lock)) {
    }
    stopped_ = true;
    loopThread_ = {};
}

void HeadlessMainLoop::start() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = false;
        stopped_ = false;
    }
    std::promise<void> started;
    auto ready = started.get_future();
    ownThread_ = std::thread([this, &started] {
        {
            std::lock_guard lock(mutex_);
            loopThread_ = std::this_thread::get_id();
        }
        started.set_value();
        run();
    });
    ready.wait();
}

void HeadlessMainLoop::stop() {
    quit();
    if (ownThread_.joinable())
        ownThread_.join();
}

void HeadlessMainLoop::quit() {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    wake_.notify_all();
}

std::size_t HeadlessMainLoop::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void HeadlessMainLoop::drain() {
    std::unique_lock lock(mutex_);
    auto previous = loopThread_;
    loopThread_ = std::this_thread::get_id();
    while (runOne(lock)) {
    }
    loopThread_ = previous;
}

} // namespace velmar
