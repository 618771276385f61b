// Base of the system's worker threads.
#include "WorkerThread.h"

#include <cstdio>
#include <exception>

namespace velmar {

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)), stop_(stopSource_.get_token()) {}

WorkerThread::~WorkerThread() {
    stopAndJoin();
}

void WorkerThread::start() {
    if (thread_.joinable())
        return;
    thread_ = std::jthread([this] {
        try {
            execute();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: thread ended by an error: %s\n", name_.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "%s: thread ended by an unknown error\n", name_.c_str());
        }
    });
}

void WorkerThread::requestStop() {
    stopSource_.request_stop();
    { std::lock_guard lock(sleepMutex_); }
    sleepWake_.notify_all();
    onStopRequested();
}

void WorkerThread::stopAndJoin() {
    requestStop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    else if (thread_.joinable())
        thread_.detach();
}

bool WorkerThread::sleepFor(std::chrono::milliseconds d) {
    std::unique_lock lock(sleepMutex_);
    sleepWake_.wait_for(lock, stop_, d, [] { return false; });
    return !stop_.stop_requested();
}

} // namespace velmar
