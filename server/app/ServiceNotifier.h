// The service manager's notification protocol: one datagram per message ("READY=1", "STOPPING=1",
// "STATUS=...", "WATCHDOG=1") on the socket NOTIFY_SOCKET names. Without that variable (not started
// by the service manager, or not as Type=notify) every call does nothing.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace velmar {

class ServiceNotifier {
public:
    // From the environment: NOTIFY_SOCKET ("/path" or "@abstract"), and WATCHDOG_USEC when
    // WATCHDOG_PID is unset or names this process.
    static ServiceNotifier fromEnvironment();
    // socketPath empty: inactive. watchdog zero: no watchdog asked for.
    ServiceNotifier(std::string socketPath, std::chrono::microseconds watchdog);

    bool active() const { return !socketPath_.empty(); }
    // How often the manager wants WATCHDOG=1 at the latest; zero when it wants none.
    std::chrono::microseconds watchdogInterval() const { return watchdog_; }

    // Sends one message (lines "KEY=value" joined by '\n'); false when inactive or the send failed.
    bool send(std::string_view message) const;

private:
    std::string socketPath_;
    std::chrono::microseconds watchdog_;
};

} // namespace velmar
