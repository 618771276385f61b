// A stoppable thread held as a member.
#include "WorkerThread.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace velmar {

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)), stop_(stopSource_.get_token()) {}

WorkerThread::~WorkerThread() {
    stopAndJoin();
}

void WorkerThread::start(std::function<void()> body, std::function<void()> onStop) {
    if (thread_.joinable())
        return;
    onStop_ = std::move(onStop);
    thread_ = std::jthread([this, body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: thread ended by an error: %s\n", name_.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "%s: thread ended by an unknown error\n", name_.c_str());
        }
    });
}

void WorkerThread::requestStop() {
    // Only the first request wakes anything; a second one (the destructor after an explicit stop)
    // finds every wait already woken.
    if (!stopSource_.request_stop())
        return;
    { std::lock_guard lock(sleepMutex_); }
    sleepWake_.notify_all();
    if (onStop_)
        onStop_();
}

void WorkerThread::stopAndJoin() {
    requestStop();
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // The owner is being freed by the thread it owns: detaching would leave the body running over
        // freed memory, and joining would wait for ever. A fault in the program, so it ends here.
        std::fprintf(stderr,
                     "WorkerThread %s: stopped from its own thread; its owner must be freed elsewhere\n",
                     name_.c_str());
        std::abort();
    }
    thread_.join();
}

bool WorkerThread::sleepFor(std::chrono::milliseconds d) {
    std::unique_lock lock(sleepMutex_);
    sleepWake_.wait_for(lock, stop_, d, [] { return false; });
    return !stop_.stop_requested();
}

} // namespace velmar
