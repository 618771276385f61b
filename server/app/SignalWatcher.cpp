// Turns SIGINT and SIGTERM into a request to quit the main loop, and SIGHUP into a reload.
#include "SignalWatcher.h"

#include "base/OperatorLog.h"

#include <csignal>
#include <ctime>

namespace velmar {

sigset_t SignalWatcher::signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A daemon's usual "read your files again"; it no longer ends the program.
    sigaddset(&set, SIGHUP);
    return set;
}

SignalWatcher::SignalWatcher(std::function<void()> quit, std::function<void()> reload)
    : quit_(std::move(quit)), reload_(std::move(reload)) {
    thread_.start([this] {
        const sigset_t set = signals();
        // sigtimedwait cannot be woken by the stop request: a short tick bounds how long the owner waits.
        const timespec tick{0, 100'000'000};
        while (!thread_.stopRequested()) {
            const int sig = sigtimedwait(&set, nullptr, &tick);
            if (sig == SIGHUP) {
                escreveLog("SIGHUP recebido: recarregando o certificado HTTPS");
                if (reload_)
                    reload_();
                continue;
            }
            if (sig == SIGINT || sig == SIGTERM) {
                escreveLog(sig == SIGINT ? "SIGINT recebido: encerrando" : "SIGTERM recebido: encerrando");
                quit_();
                return;
            }
        }
    });
}

} // namespace velmar
