// The running program.
#include "VelmarProgram.h"

#include "base/HeadlessMainLoop.h"
#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "records/LogMemo.h"
#include "records/OperatorLog.h"
#include "records/TThreadLog.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace velmar {

namespace {

// True when a file can be created in folder (the program folder must take config.ini and records).
bool podeGravar(const std::string& folder, std::string& error) {
    const std::string probe = folder + ".velmarsrv-write-test";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Waits for SIGINT or SIGTERM (blocked in every thread) and asks the loop to quit.
class SignalWatcher {
public:
    explicit SignalWatcher(HeadlessMainLoop& loop) {
        thread_ = std::jthread([&loop](std::stop_token stop) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            sigaddset(&set, SIGTERM);
            const timespec tick{0, 100'000'000};
            while (!stop.stop_requested()) {
                const int sig = sigtimedwait(&set, nullptr, &tick);
                if (sig == SIGINT || sig == SIGTERM) {
                    escreveLog(sig == SIGINT ? "SIGINT recebido: encerrando"
                                             : "SIGTERM recebido: encerrando");
                    loop.quit();
                    return;
                }
            }
        });
    }

private:
    std::jthread thread_;
};

void bloqueiaSinais() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace

VelmarProgram::VelmarProgram(ProgramOptions options) : options_(std::move(options)) {}

int VelmarProgram::run() {
    // Before any thread exists, so that every thread inherits the mask and only the watcher sees them.
    bloqueiaSinais();
    std::signal(SIGPIPE, SIG_IGN);

    if (!options_.headless)
        std::fprintf(stderr, "VelmarSrv: this build has no window yet; running headless.\n");
    if (!options_.dataDir.empty())
        setPastaDadosOverride(options_.dataDir);

    HeadlessMainLoop loop;
    setMainLoop(&loop);
    loop.setErrorHandler([](const std::string& message) { escreveLogCru(message); });

    LogMemo memo;
    // A service journal shows the operator log: every line also goes to standard output.
    memo.setOnAppend([](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    TThreadLog logThread(memo, loop);
    logThread.start();
    setLogSink(&logThread);
    zeraContadorLog();

    const auto shutdownLog = [&] {
        // The log thread may be waiting for the loop to take a flush: let the loop drain and stop
        // (later hand-overs then fail at once) before joining the thread.
        logThread.requestStop();
        loop.quit();
        loop.run();
        logThread.stopAndJoin();
        setLogSink(nullptr);
        logThread.flush(); // this thread ran the loop, so it may touch the memo
        setMainLoop(nullptr);
    };

    escreveLog("VelmarSrv " + textoVersao());
    const std::string programa = pastaPrograma();
    std::string error;
    if (!podeGravar(programa, error)) {
        const std::string message = "A pasta do programa " + programa + " nao pode ser gravada: " + error;
        escreveLog(message);
        shutdownLog();
        std::fprintf(stderr, "VelmarSrv: %s\n", message.c_str());
        return 1;
    }

    defineConfigIni(std::make_unique<TConfigIni>(TConfigIni::caminhoIni()));
    escreveLog("Configuracao lida de " + ConfigIni().caminho());

    {
        SignalWatcher watcher(loop);
        loop.run();
    }

    escreveLog("VelmarSrv encerrado");
    shutdownLog();
    defineConfigIni(nullptr);
    return 0;
}

} // namespace velmar
