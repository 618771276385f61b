// The running program.
#include "VelmarProgram.h"

#include "AdminCommands.h"
#include "JournalStream.h"
#include "ProgramServices.h"
#include "ServiceStatus.h"
#include "SignalWatcher.h"
#include "SingleInstance.h"
#include "WindowFront.h"
#include "base/OperatorLog.h"
#include "base/TThreadLog.h"
#include "config/DataFolder.h"
#include "ui/HeadlessFront.h"
#include "ui/LogMemo.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <span>
#include <sys/resource.h>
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

void bloqueiaSinais() {
    const sigset_t set = SignalWatcher::signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// journal: standard output is the journal, which reads a "<N>" priority at the start of each line.
void imprimeLinhas(std::span<const std::string> lines, bool journal) {
    for (const auto& line : lines) {
        if (journal)
            std::fputs(JournalStream::priorityPrefix(line), stdout);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

// Every client connection holds a descriptor: the listener's cap of 10 000 connections needs far more
// than the usual soft limit of 1024. Raised up to the hard limit, never lowered.
void elevaLimiteArquivos() {
    constexpr rlim_t kDesejado = 65536;
    rlimit limite{};
    if (getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur >= kDesejado)
        return;
    limite.rlim_cur = limite.rlim_max == RLIM_INFINITY ? kDesejado : std::min(limite.rlim_max, kDesejado);
    if (setrlimit(RLIMIT_NOFILE, &limite) != 0)
        std::fprintf(stderr, "VelmarSrv: the open-file limit stays as it is: %s\n", std::strerror(errno));
}

} // namespace

VelmarProgram::VelmarProgram(ProgramOptions options) : options_(std::move(options)) {}

int VelmarProgram::run() {
    // Before any thread exists, so that every thread inherits the mask and only the watcher sees them.
    bloqueiaSinais();
    std::signal(SIGPIPE, SIG_IGN);
    elevaLimiteArquivos();

    if (!options_.dataDir.empty())
        setPastaDadosOverride(options_.dataDir);
    const std::string programa = pastaPrograma();
    std::string error;
    if (!podeGravar(programa, error)) {
        std::fprintf(stderr, "VelmarSrv: the program folder %s cannot be written: %s\n", programa.c_str(),
                     error.c_str());
        return 1;
    }

    // Administration works beside a running program: before the instance lock, touching nothing else.
    if (options_.isAdminCommand())
        return runAdminCommand(options_);

    // Declared before the instance lock, so the lock's listener (which reaches the front) stops first.
    std::unique_ptr<ProgramFront> front;
    // One instance per program folder; a second start asks the first to show its window and ends
    // without touching anything.
    SingleInstance instance(programa);
    if (!instance.isFirst()) {
        std::fprintf(stderr, "VelmarSrv is already running for %s%s; this start ends.\n", programa.c_str(),
                     instance.toldRunningInstance() ? " (asked it to show its window)" : "");
        return 2;
    }
    // The mode is chosen before Qt is touched: the service mode never starts it, so it needs no
    // display and loads no platform plugin.
    if (modoJanela(options_)) {
        std::string erroJanela;
        front = loadWindowFront(erroJanela); // the splash shows from here on
        if (!front)
            std::fprintf(stderr, "VelmarSrv: no window (%s); running as a service.\n", erroJanela.c_str());
    }
    if (!front)
        front = std::make_unique<HeadlessFront>();
    MainLoop& loop = front->loop();

    LogMemo memo;
    zeraContadorLog();
    // The journal (standard output) shows the operator log in both modes; the window's memo too.
    const bool journal = JournalStream::standardOutputIsJournal();
    memo.setOnAppend([&front, journal](std::span<const std::string> lines) {
        imprimeLinhas(lines, journal);
        front->linhasAnexadas(lines);
    });
    TThreadLog logThread(memo, loop);
    logThread.start();
    // Unset however run() ends, before the log thread goes.
    struct LogSinkScope {
        explicit LogSinkScope(LogSink* sink) { setLogSink(sink); }
        ~LogSinkScope() { setLogSink(nullptr); }
        LogSinkScope(const LogSinkScope&) = delete;
        LogSinkScope& operator=(const LogSinkScope&) = delete;
    } logSink(&logThread);
    escreveLog("Korvenhall - Velmar vr.:" + textoVersao());
    {
        // Whatever happens from here on, the services are torn down in order before the log stops.
        ProgramServices services(options_, *front, memo);
        // A later start asks for the window.
        ProgramFront* frente = front.get();
        instance.listen([frente] { frente->pedidoMostrar(); });
        // The listeners accept and the devices found at start are enumerated: the manager hears READY
        // once the loop runs, then the watchdog from the loop.
        ServiceStatus servico(ServiceNotifier::fromEnvironment(), loop,
                              [&services] { return services.estadoServico(); });
        servico.start();
        {
            SignalWatcher watcher([frente] { frente->quit(); },
                                  [&services] { services.recarregaCertificado(); });
            frente->executa();
        }
        servico.stopping();
        escreveLog("VelmarSrv encerrando");
    }

    logThread.stopAndJoin();
    logThread.flush(); // this thread ran the loop, so it may touch the memo
    front->fechaJanelas();
    return 0;
}

} // namespace velmar
