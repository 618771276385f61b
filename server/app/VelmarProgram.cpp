// The running program.
#include "VelmarProgram.h"

#include "HttpService.h"
#include "JanelaCentral.h"
#include "ModuloFinger.h"
#include "ProgramFingerHost.h"
#include "SingleInstance.h"
#include "WindowFront.h"
#include "base/OperatorLog.h"
#include "base/TThreadLog.h"
#include "central/TDMClientPxy.h"
#include "central/TThreadComunicaPxy.h"
#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "device/TControladorUSB.h"
#include "device/hid/HidApiLibrary.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "finger/TDM.h"
#include "finger/TDMFinger.h"
#include "finger/sdk/SimulatedReaders.h"
#include "records/TdmCache.h"
#include "simulator/SimulatorServer.h"
#include "ui/HeadlessFront.h"
#include "ui/LogMemo.h"
#include "ui/TfrmPrincipal.h"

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

// Waits for SIGINT or SIGTERM (blocked in every thread) and asks the loop to quit.
class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void()> quit) {
        thread_ = std::jthread([quit = std::move(quit)](std::stop_token stop) {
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
                    quit();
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

void imprimeLinhas(std::span<const std::string> lines) {
    for (const auto& line : lines) {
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
        front = carregaWindowFront(erroJanela); // the splash shows from here on
        if (!front)
            std::fprintf(stderr, "VelmarSrv: no window (%s); running as a service.\n", erroJanela.c_str());
    }
    if (!front)
        front = std::make_unique<HeadlessFront>();
    MainLoop& loop = front->loop();
    setMainLoop(&loop);
    MainWindowView& view = front->view();

    // The USB enumerator exists before the windows; simulated controllers replace USB ones on request.
    std::shared_ptr<SimulatedHidLibrary> simulados;
    std::shared_ptr<HidApiLibrary> usb;
    if (options_.simulate) {
        simulados = std::make_shared<SimulatedHidLibrary>();
        criaControladorUSB(simulados);
    } else {
        usb = std::make_shared<HidApiLibrary>();
        criaControladorUSB(usb);
    }

    // Main window creation: device list and counter, log thread, listener, settings, plug handlers,
    // listener start, version.
    LogMemo memo;
    TfrmPrincipal janela(loop, view, &memo);
    zeraContadorLog();
    // The journal (standard output) shows the operator log in both modes; the window's memo too.
    memo.setOnAppend([&front](std::span<const std::string> lines) {
        imprimeLinhas(lines);
        front->linhasAnexadas(lines);
    });
    TThreadLog logThread(memo, loop);
    logThread.start();
    setLogSink(&logThread);
    escreveLog("Korvenhall - Velmar vr.:" + textoVersao());
    if (usb && !usb->hotplugAvailable())
        escreveLog(
            "USB: sem monitor de conexao (udev); controladores ligados depois da partida nao serao vistos");

    defineConfigIni(std::make_unique<TConfigIni>(TConfigIni::caminhoIni()));
    escreveLog("Configuracao: " + ConfigIni().caminho());
    // The template store: a file that is not ours is left alone and the fingerprint module stays off.
    bool comDigitais = true;
    try {
        defineDM(std::make_unique<TDM>(TDM::arquivoDigitais()));
    } catch (const std::exception& e) {
        comDigitais = false;
        escreveLog("Digitais: " + TDM::arquivoDigitais() + " não aberto: " + e.what());
    }
    PLCCtrl().defineJanelaPrincipal(&janela);
    HttpService servico(PLCCtrl(), janela, HttpService::pastaWeb(),
                        static_cast<std::size_t>(ConfigIni().maxConexoesCliente()));
    ControleServidor controle;
    controle.inicia = [&servico, &view](const std::string& porta) {
        return servico.iniciaServidor(porta, view);
    };
    controle.para = [&servico] { servico.paraServidor(); };
    controle.ativo = [&servico] { return servico.ativo(); };
    front->criaJanela(janela, memo, std::move(controle), "Korvenhall - Velmar vr.:" + textoVersao());

    // The central server link, before the settings switch it on; the coordinator tells it of every
    // controller and forwards through it while the window's switch is on.
    JanelaCentral janelaCentral(janela);
    auto DMClientPxy = std::make_unique<TDMClientPxy>(
        loop, janelaCentral,
        [](const TDMClientPxy::json& valor) { return PLCCtrl().trataRespostaDoPxy(valor); },
        TDMClientPxy::Opcoes{});
    janela.setOnUsoProxy([pxy = DMClientPxy.get()](bool usar) { pxy->defineUsoProxy(usar); });
    PLCCtrl().defineLinkCentral(DMClientPxy.get());
    PLCCtrl().defineThreadComunicaPxy(std::make_unique<TThreadComunicaPxy>(*DMClientPxy, PLCCtrl()));

    janela.carregaConfig();
    janela.ligaEventosUSB(ControladorUSB());
    if (options_.httpPort >= 0)
        servico.iniciaServidor(std::to_string(options_.httpPort), view, true);
    else
        servico.iniciaServidor(janela.controles().edtPortaTCP, view);

    // The fingerprint module comes last: its readers are announced into a complete program.
    ProgramFingerHost fingerHost(janela);
    ModuloFinger moduloFinger = criaModuloFinger(fingerHost, options_.simulate, comDigitais,
                                                 [&view](const std::string& texto) { view.warn(texto); });
    std::unique_ptr<TDMFinger>& dmFinger = moduloFinger.dmFinger;
    if (dmFinger)
        PLCCtrl().defineModuloFinger(dmFinger.get());

    std::unique_ptr<SimulatorServer> simulador;
    if (simulados) {
        simulador = std::make_unique<SimulatorServer>(simulados, moduloFinger.leitoresSimulados);
        if (simulador->start(options_.simPort, error))
            escreveLog("Simulador em http://127.0.0.1:" + std::to_string(simulador->port()) + "/sim/");
        else
            escreveLog("Simulador nao iniciado: " + error);
    }
    // A later start asks for the window.
    ProgramFront* frente = front.get();
    instance.listen([frente] { frente->pedidoMostrar(); });

    {
        SignalWatcher watcher([frente] { frente->quit(); });
        frente->executa();
    }

    // Shutdown: nothing reports into a part that is already gone.
    escreveLog("VelmarSrv encerrando");
    // The fingerprint module goes first: no request reaches it any more, a waiting enrolment ends, its
    // capture thread stops.
    PLCCtrl().defineModuloFinger(nullptr);
    dmFinger.reset();
    // Then the central link: its forwarding thread first, then the link itself (its connection thread
    // stops, the callback is unregistered, the connection closed).
    PLCCtrl().defineThreadComunicaPxy(nullptr);
    PLCCtrl().defineLinkCentral(nullptr);
    janela.setOnUsoProxy({});
    DMClientPxy.reset();
    simulador.reset();
    servico.paraServidor();
    PLCCtrl().defineJanelaPrincipal(nullptr);
    liberaPLCCtrl();
    liberaControladorUSB();
    fechaDmCache();
    defineDM(nullptr);

    logThread.stopAndJoin();
    setLogSink(nullptr);
    logThread.flush(); // this thread ran the loop, so it may touch the memo
    front->fechaJanelas();
    setMainLoop(nullptr);
    defineConfigIni(nullptr);
    return 0;
}

} // namespace velmar
