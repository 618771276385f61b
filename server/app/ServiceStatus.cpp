// What the service manager is told, from the main loop.
#include "ServiceStatus.h"

#include "base/MainLoop.h"

namespace velmar {

ServiceStatus::ServiceStatus(ServiceNotifier notifier, MainLoop& loop, StateText stateText)
    : loop_(loop), shared_(std::make_shared<Shared>(std::move(notifier), std::move(stateText))) {}

// The watchdog thread is joined first so tick cannot post again; then alive is cleared, so lambdas
// already queued (each holds its own copy of shared_) send nothing.
ServiceStatus::~ServiceStatus() {
    thread_.stopAndJoin();
    shared_->alive = false;
}

void ServiceStatus::sendFromLoop(Shared& shared, const std::string& message) {
    if (!shared.alive)
        return;
    std::string text = message;
    const std::string state = shared.stateText ? shared.stateText() : std::string();
    // STATUS= goes out only when the text differs from the last one sent; lastState starts empty,
    // so an empty first state adds no STATUS line.
    if (state != shared.lastState) {
        shared.lastState = state;
        text += "\nSTATUS=" + state;
    }
    shared.notifier.send(text);
}

void ServiceStatus::start() {
    if (!shared_->notifier.active())
        return;
    loop_.post([shared = shared_] { sendFromLoop(*shared, "READY=1"); });
    const auto interval = shared_->notifier.watchdogInterval();
    if (interval.count() <= 0)
        return;
    // Half the manager's interval, as it asks: one late ping is never fatal.
    const auto every = std::max(std::chrono::milliseconds(1),
                                std::chrono::duration_cast<std::chrono::milliseconds>(interval / 2));
    thread_.start([this, every] {
        while (thread_.sleepFor(every))
            tick();
    });
}

void ServiceStatus::tick() {
    // exchange returns the old value: true means a request is still queued on the loop, so this
    // tick adds nothing.
    if (shared_->pending.exchange(true))
        return;
    loop_.post([shared = shared_] {
        // Cleared before sending, so the next tick may queue again even if this send is slow.
        shared->pending = false;
        sendFromLoop(*shared, "WATCHDOG=1");
    });
}

void ServiceStatus::stopping() {
    // Sent straight from the calling thread, not through the loop, and regardless of alive.
    shared_->notifier.send("STOPPING=1");
}

} // namespace velmar
