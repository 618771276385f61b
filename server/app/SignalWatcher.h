// Turns SIGINT and SIGTERM into a request to quit the main loop.
#pragma once

#include "base/WorkerThread.h"

#include <functional>

namespace velmar {

class SignalWatcher {
public:
    // Both signals must be blocked in every thread (so only this one takes them); quit runs on the
    // watcher's thread, once, at the first of them.
    explicit SignalWatcher(std::function<void()> quit);

private:
    std::function<void()> quit_;
    WorkerThread thread_{"SignalWatcher"}; // last: joined first
};

} // namespace velmar
