// The hand-over shared by every thread that waits for the main loop but may be stopped meanwhile.
#include "MainLoop.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace velmar {

namespace {

struct Handover {
    enum class State { Queued, Ran, Dropped, Abandoned };
    std::mutex mutex;
    std::condition_variable_any changed;
    State state = State::Queued;
    std::function<void()> fn;
    std::exception_ptr error;
};

// Owned by the queued item only: a loop that destroys the item unrun (it stopped) releases the waiter.
struct Ticket {
    explicit Ticket(std::shared_ptr<Handover> h) : handover(std::move(h)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
        std::lock_guard lock(handover->mutex);
        if (handover->state == Handover::State::Queued) {
            handover->state = Handover::State::Dropped;
            handover->changed.notify_all();
        }
    }
    const std::shared_ptr<Handover> handover;
};

} // namespace

bool MainLoop::invokeUnlessStopped(std::function<void()> fn, std::stop_token stop) {
    if (isLoopThread()) {
        fn();
        return true;
    }
    auto handover = std::make_shared<Handover>();
    handover->fn = std::move(fn);
    post([ticket = std::make_shared<Ticket>(handover)] {
        Handover& h = *ticket->handover;
        // fn runs under the hand-over's lock, so the waiter never gives up half-way through it.
        std::lock_guard lock(h.mutex);
        if (h.state != Handover::State::Queued)
            return;
        try {
            h.fn();
        } catch (...) {
            h.error = std::current_exception();
        }
        h.state = Handover::State::Ran;
        h.changed.notify_all();
    });
    std::unique_lock lock(handover->mutex);
    handover->changed.wait(lock, stop, [&] { return handover->state != Handover::State::Queued; });
    if (handover->state == Handover::State::Queued) {
        // Stopped before the loop ran it: it must never run now.
        handover->state = Handover::State::Abandoned;
        return false;
    }
    if (handover->error)
        std::rethrow_exception(handover->error);
    return handover->state == Handover::State::Ran;
}

} // namespace velmar
