// The user-interface thread's dispatcher: work handed to it from any thread runs there, in order.
#pragma once

#include <functional>
#include <stop_token>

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

    // invoke for a thread that may be stopped while it waits (its owner, on the loop thread, stops and
    // joins it): waits until fn has run, or until stop is requested, and then fn never runs, so it may
    // touch what the stopping owner is about to free. Returns true when fn ran; false when it gave up or
    // the loop dropped fn unrun. An exception thrown by fn reaches the caller.
    bool invokeUnlessStopped(std::function<void()> fn, std::stop_token stop);
};

} // namespace velmar
