// A part plugged into a long-lived object from outside and called from several threads (the
// fingerprint module, the central link, the main window): each call holds the part in place, and
// unplugging waits until the calls in progress have returned, so the owner may free the part right
// after. A caller that comes late finds nothing plugged and gets its fallback, never a freed object.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace velmar {

template <typename T>
class Plug {
public:
    Plug() = default;
    Plug(const Plug&) = delete;
    Plug& operator=(const Plug&) = delete;

    // Plugs part in (nullptr unplugs) and waits for the calls on the part it replaces to return.
    // Never called from within a call on this plug (it would wait for itself).
    void set(T* part) {
        std::unique_lock lock(lock_);
        part_ = part;
        idle_.wait(lock, [this] { return calls_ == 0; });
    }

    // fn(T&) with the part held in place; fallback when nothing is plugged. Calls may nest and run
    // on many threads at once.
    template <typename R, typename Fn>
    R call(Fn&& fn, R fallback) {
        T* part = enter();
        if (!part)
            return fallback;
        Leave leave{*this};
        return std::forward<Fn>(fn)(*part);
    }

    // The same for calls that return nothing; false when nothing is plugged.
    template <typename Fn>
    bool run(Fn&& fn) {
        T* part = enter();
        if (!part)
            return false;
        Leave leave{*this};
        std::forward<Fn>(fn)(*part);
        return true;
    }

    bool plugged() const {
        std::lock_guard lock(lock_);
        return part_ != nullptr;
    }

private:
    struct Leave {
        Plug& plug;
        ~Leave() { plug.leave(); }
    };

    T* enter() {
        std::lock_guard lock(lock_);
        if (part_)
            ++calls_;
        return part_;
    }
    void leave() {
        std::lock_guard lock(lock_);
        if (--calls_ == 0)
            idle_.notify_all();
    }

    // A bare mutex: it guards a count that a condition variable waits on, which Guarded cannot express.
    mutable std::mutex lock_;
    std::condition_variable idle_;
    T* part_ = nullptr; // guarded by lock_
    int calls_ = 0;     // calls in progress, on any part; guarded by lock_
};

} // namespace velmar
