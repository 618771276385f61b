// Turns SIGINT and SIGTERM into a request to quit the main loop, and SIGHUP into a reload.
#pragma once

#include "base/WorkerThread.h"

#include <csignal>
#include <functional>

namespace velmar {

class SignalWatcher {
public:
    // The three signals must be blocked in every thread (so only this one takes them); quit runs on the
    // watcher's thread, once, at the first SIGINT or SIGTERM; reload on the same thread at each SIGHUP
    // before that (none: SIGHUP is taken and ignored).
    explicit SignalWatcher(std::function<void()> quit, std::function<void()> reload = {});

    // The signals the watcher takes, to block before any thread starts.
    static sigset_t signals();

private:
    std::function<void()> quit_;
    std::function<void()> reload_;
    WorkerThread thread_{"SignalWatcher"}; // last: joined first
};

} // namespace velmar
