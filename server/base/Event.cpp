// An event object with auto-reset or manual-reset behaviour and a timed wait.
#include "Event.h"

namespace velmar {

Event::Event(Reset reset, bool initiallySet) : reset_(reset), set_(initiallySet) {}

void Event::set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    // A manual event stays set, so every waiter may pass. An auto event is cleared by the first
    // waiter, so waking more than one is pointless.
    if (reset_ == Reset::Manual)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wake-ups. On a time-out, set_ is left as it is.
    if (!changed_.wait_for(lock, timeout, [this] { return set_; }))
        return false;
    // Clears the event so that only one waiter passes per set().
    if (reset_ == Reset::Auto)
        set_ = false;
    return true;
}

void Event::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
    if (reset_ == Reset::Auto)
        set_ = false;
}

} // namespace velmar
