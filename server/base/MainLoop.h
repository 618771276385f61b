// The user-interface thread's dispatcher: work handed to it from any thread runs there, in order.
#pragma once

#include <functional>

namespace velmar {

class MainLoop {
public:
    virtual ~MainLoop() = default;

    // Queues fn to run on the loop thread; returns at once. Dropped when the loop has stopped.
    virtual void post(std::function<void()> fn) = 0;

    // Runs fn on the loop thread and waits for it. On the loop thread itself fn runs inline, so a
    // handler that invokes never deadlocks. An exception thrown by fn reaches the caller. Returns
    // false, without running fn, when the loop has stopped and nothing will ever run it.
    virtual bool invoke(const std::function<void()>& fn) = 0;

    virtual bool isLoopThread() const = 0;
};

} // namespace velmar
