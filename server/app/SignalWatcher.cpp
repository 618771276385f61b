// Turns SIGINT and SIGTERM into a request to quit the main loop.
#include "SignalWatcher.h"

#include "base/OperatorLog.h"

#include <csignal>
#include <ctime>

namespace velmar {

SignalWatcher::SignalWatcher(std::function<void()> quit) : quit_(std::move(quit)) {
    thread_.start([this] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        // sigtimedwait cannot be woken by the stop request: a short tick bounds how long the owner waits.
        const timespec tick{0, 100'000'000};
        while (!thread_.stopRequested()) {
            const int sig = sigtimedwait(&set, nullptr, &tick);
            if (sig == SIGINT || sig == SIGTERM) {
                escreveLog(sig == SIGINT ? "SIGINT recebido: encerrando" : "SIGTERM recebido: encerrando");
                quit_();
                return;
            }
        }
    });
}

} // namespace velmar
