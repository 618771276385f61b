// What the service manager is told, from the main loop: READY=1 once the loop runs with the listeners
// accepting and the devices enumerated, STATUS= whenever the program's state text changes, and
// WATCHDOG=1 at half the interval the manager asks for. A thread only asks the loop; the loop itself
// sends, so a loop that is stuck stops the watchdog messages and the manager restarts the service.
#pragma once

#include "ServiceNotifier.h"
#include "base/WorkerThread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace velmar {

class MainLoop;

class ServiceStatus {
public:
    // The program's state in one line (runs on the loop thread).
    using StateText = std::function<std::string()>;

    // loop and what stateText reads must outlive this object; it is made and destroyed on the loop's
    // thread.
    ServiceStatus(ServiceNotifier notifier, MainLoop& loop, StateText stateText);
    // Work still queued on the loop does nothing once this object is gone.
    ~ServiceStatus();
    ServiceStatus(const ServiceStatus&) = delete;
    ServiceStatus& operator=(const ServiceStatus&) = delete;

    // Queues READY=1 with the first STATUS= on the loop, then starts asking for the watchdog (when the
    // manager wants one). Does nothing without a manager.
    void start();
    // One request for WATCHDOG=1: queued on the loop unless the last one has not run yet, so a stuck
    // loop holds one request, never a pile. The watchdog thread calls it; tests call it directly.
    void tick();
    // STOPPING=1 (the loop has returned; the program is going down).
    void stopping();

private:
    struct Shared {
        Shared(ServiceNotifier n, StateText s) : notifier(std::move(n)), stateText(std::move(s)) {}
        ServiceNotifier notifier;
        StateText stateText;
        std::string lastState; // loop thread
        bool alive = true;     // loop thread
        std::atomic<bool> pending{false};
    };
    // Sends what is due from the loop thread: the message, and STATUS= when the state changed.
    static void sendFromLoop(Shared& shared, const std::string& message);

    MainLoop& loop_;
    std::shared_ptr<Shared> shared_;
    WorkerThread thread_{"watchdog"}; // last: stopped before the rest goes
};

} // namespace velmar
