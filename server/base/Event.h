// An event object with auto-reset or manual-reset behaviour and a timed wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmar {

class Event {
public:
    enum class Reset { Auto, Manual };

    explicit Event(Reset reset = Reset::Auto, bool initiallySet = false);

    // Sets the event. Auto-reset: wakes one waiter, or the next one to come, and clears itself.
    // Manual-reset: wakes every waiter and stays set until reset().
    void set();
    void reset();
    bool isSet() const;

    // True when the event was set within the time-out; false on time-out.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

private:
    const Reset reset_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

} // namespace velmar
