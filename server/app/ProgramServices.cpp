// The composition root of the running program.
#include "ProgramServices.h"

#include "HttpService.h"
#include "JanelaCentral.h"
#include "MqttService.h"
#include "ProcessFigures.h"
#include "ProgramConsoleHost.h"
#include "ProgramFingerHost.h"
#include "base/MainLoop.h"
#include "base/OperatorLog.h"
#include "base/TextRules.h"
#include "central/TDMClientPxy.h"
#include "central/TThreadComunicaPxy.h"
#include "config/DataFolder.h"
#include "config/SecretFile.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "device/TControladorUSB.h"
#include "device/hid/HidApiLibrary.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "finger/TDM.h"
#include "records/AuditLog.h"
#include "records/TdmCache.h"
#include "simulator/SimulatorServer.h"
#include "ui/LogMemo.h"
#include "ui/MainWindowView.h"
#include "ui/ProgramFront.h"
#include "ui/TfrmPrincipal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace velmar {

namespace {

// This flag is shared by the whole process; OneInstance sets it while a ProgramServices exists.
std::atomic<bool> servicesLive{false};
} // namespace

ProgramServices::OneInstance::OneInstance() {
    // exchange returns the old value, so a second live instance throws. The destructor clears the
    // flag, so a later instance is allowed once the first is gone.
    if (servicesLive.exchange(true))
        throw std::logic_error("ProgramServices: the program's services already exist in this process");
}

ProgramServices::OneInstance::~OneInstance() {
    servicesLive = false;
}

bool ProgramServices::TemplateStore::open() {
    // A file that is not ours is left alone and the fingerprint module stays off.
    try {
        // defineDM installs the store globally, where DM() finds it. A constructor that throws
        // leaves the global unset, and the module is then started without templates.
        defineDM(std::make_unique<TDM>(TDM::arquivoDigitais()));
        return true;
    } catch (const std::exception& e) {
        escreveLog("Digitais: " + TDM::arquivoDigitais() + " não aberto: " + e.what());
        return false;
    }
}

ProgramServices::TemplateStore::~TemplateStore() {
    // Clears the global before the store goes, so DM() is not left pointing at a destroyed store.
    defineDM(nullptr);
}

ProgramServices::ProgramServices(const ProgramOptions& options, ProgramFront& front, LogMemo& memo)
    : front_(front) {
    // A constructor that throws never runs the destructor, so shutdown is called here to take down
    // the parts already built. Its null checks let it handle a start that stopped at any point;
    // the exception is then rethrown.
    try {
        start(options, memo);
    } catch (...) {
        shutdown();
        throw;
    }
}

std::string ProgramServices::estadoServico() {
    // The central link's state is one of four: no link object, link switched off, connected or
    // disconnected.
    const std::string central = !central_                ? "sem link"
                                : !central_->usarProxy() ? "nao usado"
                                : central_->conectado()  ? "conectado"
                                                         : "desconectado";
    // With no USB controller object, the count is reported as 0.
    const std::size_t controladores = usb_ ? usb_->listaPLC().size() : 0;
    std::string estado = "Servidor central: " + central + "; controladores: " + std::to_string(controladores);
    // MQTT appears in the status line only while the bridge is not Desligado.
    if (mqtt_ && mqtt_->estado() != TfrmPrincipal::EstadoMqtt::Desligado)
        estado += mqtt_->estado() == TfrmPrincipal::EstadoMqtt::Conectado ? "; MQTT conectado"
                                                                          : "; MQTT desconectado";
    return estado;
}

void ProgramServices::recarregaCertificado() {
    if (http_)
        http_->recarregaCertificado();
}

ProgramServices::~ProgramServices() {
    shutdown();
}

void ProgramServices::start(const ProgramOptions& options, LogMemo& memo) {
    MainLoop& loop = front_.loop();
    MainWindowView& view = front_.view();

    // The configuration comes first because nearly every later part reads it.
    config_ = std::make_unique<TConfigIni>(TConfigIni::caminhoIni());
    escreveLog("Configuracao: " + config_->caminho());
    records_ = std::make_unique<TdmCache>(pastaPrograma());
    // The audit trail is written into the record files' log database and keeps the number of days
    // that the configuration sets.
    audit_ = std::make_unique<AuditLog>(records_->arquivoLog(), config_->diasAuditoria());
    // The outcome is kept so that the fingerprint module knows whether templates are there.
    const bool comDigitais = templates_.open();

    // Simulated controllers replace USB ones on request.
    std::shared_ptr<HidLibrary> hid;
    // Both libraries are kept as members so shutdown can release them last. The simulated one is
    // also handed to the simulator server further down.
    if (options.simulate) {
        simulatedHid_ = std::make_shared<SimulatedHidLibrary>();
        hid = simulatedHid_;
    } else {
        usbHid_ = std::make_shared<HidApiLibrary>();
        hid = usbHid_;
        // Without hotplug, only the controllers already attached at start are seen, and this is
        // logged.
        if (!usbHid_->hotplugAvailable())
            escreveLog(
                "USB: sem monitor de conexao (udev); controladores ligados depois da partida nao serao "
                "vistos");
    }
    usb_ = std::make_unique<TControladorUSB>(loop, std::move(hid));
    plc_ = std::make_unique<TPLCCtrl>(*config_, *records_, *usb_);
    // The coordinator and the window get the audit trail as a plain pointer; audit_ owns it.
    plc_->defineAuditoria(audit_.get());

    // Main window creation: device list, listener, settings, plug handlers, listener start.
    janela_ = std::make_unique<TfrmPrincipal>(loop, view, *config_, *plc_, *usb_, &memo);
    // The coordinator needs a pointer back to the window. Shutdown clears it before the window is
    // destroyed.
    plc_->defineJanelaPrincipal(janela_.get());
    janela_->defineAuditoria(audit_.get());
    TConfigIni::Https https = config_->https();
    HttpService::Https tls;
    // HTTPS is on when the command line gives a port, including 0, or when PORTA_HTTPS is above 0.
    // For example, --https-port 0 turns it on with any free port; no option with PORTA_HTTPS 8443
    // gives 8443; no option with 0 leaves it off.
    tls.ligado = options.httpsPort >= 0 || https.porta > 0;
    tls.porta = options.httpsPort >= 0 ? options.httpsPort : https.porta;
    tls.certificado = https.certificado;
    tls.chave = https.chave;
    tls.somente = https.somente;
    http_ = std::make_unique<HttpService>(*plc_, *janela_, *usb_, HttpService::pastaWeb(),
                                          static_cast<std::size_t>(config_->maxConexoesCliente()), tls);
    http_->defineAuditoria(audit_.get());
    // The callback runs on a request thread and reads central_ through loop().invoke. estado keeps
    // "sem link" unless the loop writes it.
    consoleHost_ = std::make_unique<ProgramConsoleHost>(*config_, *janela_, *records_, [this] {
        // The link lives on the loop: read there, like the service manager's status line.
        std::string estado = "sem link";
        front_.loop().invoke([&] {
            estado = !central_                ? "sem link"
                     : !central_->usarProxy() ? "não usado"
                     : central_->conectado()  ? "conectado"
                                              : "desconectado";
        });
        return estado;
    });
    http_->defineConsole(*consoleHost_);
    {
        // The console's live log starts with the lines written so far, then hears of each batch.
        ConsoleApi* console = http_->console();
        const auto& linhas = memo.lines();
        const std::size_t desde = linhas.size() > LiveLog::kKept ? linhas.size() - LiveLog::kKept : 0;
        const std::vector<std::string> ultimas(linhas.begin() + static_cast<std::ptrdiff_t>(desde),
                                               linhas.end());
        console->logLines(ultimas);
        memo_ = &memo;
        // The reader id is kept so that shutdown can remove this reader before the console it
        // writes to goes away.
        consoleReader_ =
            memo.addReader([console](std::span<const std::string> batch) { console->logLines(batch); });
    }
    ControleServidor controle;
    // These callbacks go to the window front and reach http_ through this, so they rely on http_
    // living until fechaJanelas.
    controle.inicia = [this, &view](const std::string& porta) { return http_->iniciaServidor(porta, view); };
    controle.para = [this] { http_->paraServidor(); };
    controle.ativo = [this] { return http_->ativo(); };
    front_.criaJanela(*janela_, memo, std::move(controle), "Korvenhall - Velmar vr.:" + textoVersao());

    // The central server link, before the settings switch it on; the coordinator tells it of every
    // controller and forwards through it while the window's switch is on.
    janelaCentral_ = std::make_unique<JanelaCentral>(*janela_);
    // Central link responses are passed to the coordinator's trataRespostaDoPxy.
    central_ = std::make_unique<TDMClientPxy>(
        loop, *config_, *janelaCentral_,
        [plc = plc_.get()](const TDMClientPxy::json& valor) { return plc->trataRespostaDoPxy(valor); },
        TDMClientPxy::Opcoes{});
    // The window's switch turns the use of the central link on or off.
    janela_->setOnUsoProxy([pxy = central_.get()](bool usar) { pxy->defineUsoProxy(usar); });
    plc_->defineLinkCentral(central_.get());
    // The coordinator owns the forwarder; centralForwarder_ is a plain pointer kept for the
    // metrics, which shutdown clears before the forwarder goes.
    auto forwarder = std::make_unique<TThreadComunicaPxy>(*central_, *plc_, *config_);
    centralForwarder_ = forwarder.get();
    plc_->defineThreadComunicaPxy(std::move(forwarder));

    // The bridge starts before the settings load and the USB events begin, so controllers
    // announced after this reach a running bridge.
    startMqtt();
    registerMetrics();

    janela_->carregaConfig();
    janela_->ligaEventosUSB();
    // --http-port overrides the port field that the window loaded from the settings.
    if (options.httpPort >= 0)
        http_->iniciaServidor(std::to_string(options.httpPort), view, true);
    else
        http_->iniciaServidor(janela_->controles().edtPortaTCP, view);

    // The fingerprint module comes last: its readers are announced into a complete program.
    fingerHost_ = std::make_unique<ProgramFingerHost>(*janela_, *plc_);
    finger_ = criaModuloFinger(*fingerHost_, loop, *config_, options.simulate, comDigitais,
                               [&view](const std::string& texto) { view.warn(texto); });
    // The coordinator is handed the fingerprint module only when the module was created.
    if (finger_.dmFinger)
        plc_->defineModuloFinger(finger_.dmFinger.get());
    registerFingerMetrics();

    // The simulator runs only in simulate mode. If it fails to start, this is logged and the
    // program runs on.
    if (simulatedHid_) {
        simulator_ = std::make_unique<SimulatorServer>(simulatedHid_, finger_.leitoresSimulados);
        std::string error;
        if (simulator_->start(options.simPort, error))
            escreveLog("Simulador em http://127.0.0.1:" + std::to_string(simulator_->port()) + "/sim/");
        else
            escreveLog("Simulador nao iniciado: " + error);
    }
}

void ProgramServices::startMqtt() {
    // The buffer is zeroed and gethostname is given one byte less, so the last byte stays '\0'
    // even if the name is cut short. If the call fails, "velmar" is used.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        std::snprintf(host, sizeof host, "velmar");
    mqtt_ = std::make_unique<MqttService>(
        *config_, *plc_, records_->arquivoLog(), host, audit_.get(),
        [janela = janela_.get()](TfrmPrincipal::EstadoMqtt e) { janela->defineEstadoMqtt(e); });
    // Installed before the bridge can take a request that changes the section.
    janela_->setOnIniAlterado([mqtt = mqtt_.get()](const std::string& secao) {
        if (text::equalsNoCase(secao, "MQTT"))
            mqtt->releConfiguracao();
    });
    // Starts the bridge only once the change callback is in place.
    mqtt_->inicia();
}

void ProgramServices::registerMetrics() {
    using Type = MetricsRegistry::Type;
    using Samples = MetricsRegistry::Samples;
    // The lambdas below keep references to the coordinator and the forwarder. This holds because
    // shutdown clears the registry before either goes.
    http_->defineMetricas(metrics_);
    TPLCCtrl& plc = *plc_;
    const TThreadComunicaPxy& pxy = *centralForwarder_;
    metrics_.add("velmarsrv_events_forwarded_total",
                 "Input events sent to the processing page or the central server.", Type::Counter,
                 [&plc, &pxy](Samples& s) {
                     s.value({{"to", "page"}}, static_cast<double>(plc.figurasDireto().forwarded.value()));
                     s.value({{"to", "central"}}, static_cast<double>(pxy.figuras().forwarded.value()));
                 });
    metrics_.add(
        "velmarsrv_events_decided_total",
        "Input events decided: by the processing page's answer, the central server's, or the offline list.",
        Type::Counter, [&plc, &pxy](Samples& s) {
            s.value({{"by", "page"}}, static_cast<double>(plc.figurasDireto().decided.value()));
            s.value({{"by", "central"}}, static_cast<double>(pxy.figuras().decided.value()));
            // Offline decisions from both paths are added into one series.
            s.value({{"by", "offline"}},
                    static_cast<double>(plc.figurasDireto().offline.value() + pxy.figuras().offline.value()));
        });
    metrics_.add("velmarsrv_events_undecided_total",
                 "Input events left undecided while the central link was down (the controller showed it).",
                 Type::Counter,
                 [&pxy](Samples& s) { s.value({}, static_cast<double>(pxy.figuras().undecided.value())); });
    metrics_.add("velmarsrv_forwarding_duration_seconds",
                 "Time from an event sent to its answer or failure, by destination.", Type::Histogram,
                 [&plc, &pxy](Samples& s) {
                     s.histogram({{"to", "page"}}, plc.figurasDireto().latency.snapshot());
                     s.histogram({{"to", "central"}}, pxy.figuras().latency.snapshot());
                 });
    metrics_.add(
        "velmarsrv_queue_items", "Items waiting in the program's queues.", Type::Gauge,
        [this, &plc, &pxy](Samples& s) {
            s.value({{"queue", "forwarding_page"}}, static_cast<double>(plc.pendentesDireto()));
            s.value({{"queue", "forwarding_central"}}, static_cast<double>(pxy.pendentes()));
            s.value({{"queue", "central_requests"}}, static_cast<double>(central_->pedidosEmEspera()));
            // The outbox series appears only while the bridge is on (filaSaida gives nullopt
            // otherwise).
            if (const auto saida = mqtt_ ? mqtt_->filaSaida() : std::nullopt)
                s.value({{"queue", "mqtt_outbox"}}, static_cast<double>(*saida));
        });
    metrics_.add("velmarsrv_controller_queue_items", "Commands waiting in each controller's queue.",
                 Type::Gauge, [&plc](Samples& s) {
                     for (const auto& [ns, pendentes] : plc.filasComando())
                         s.value({{"controller", ns}}, static_cast<double>(pendentes));
                 });
    // The controller count is taken as the number of per-controller command queues.
    metrics_.gauge("velmarsrv_controllers_connected", "Controllers connected.",
                   [&plc] { return static_cast<double>(plc.filasComando().size()); });
    metrics_.gauge("velmarsrv_central_link_in_use", "1 when the central server link is switched on.",
                   [this] { return central_->usarProxy() ? 1.0 : 0.0; });
    metrics_.gauge("velmarsrv_central_link_up", "1 while the central server link is connected.",
                   [this] { return central_->conectado() ? 1.0 : 0.0; });
    // The counter is passed as an object rather than a callback, so the registry reads it directly
    // at each scrape.
    metrics_.counter("velmarsrv_central_reconnections_total",
                     "Connections to the central server made after the first one.", central_->reconexoes());
    metrics_.counter("velmarsrv_record_write_failures_total",
                     "Event records (or offline-list entries) that could not be written.",
                     plc.falhasGravacao());
    ProcessFigures::registerWith(metrics_);
}

void ProgramServices::registerFingerMetrics() {
    using Type = MetricsRegistry::Type;
    using Samples = MetricsRegistry::Samples;
    // finger is null when the module was not created. The metrics are registered anyway and read
    // 0.
    TDMFinger* finger = finger_.dmFinger.get();
    metrics_.gauge("velmarsrv_readers_connected", "Fingerprint readers connected.",
                   [finger] { return finger ? static_cast<double>(finger->leitoresConectados()) : 0.0; });
    metrics_.add("velmarsrv_identifications_total", "Captured fingers identified, or matching no one.",
                 Type::Counter, [finger](Samples& s) {
                     s.value({{"result", "identified"}},
                             finger ? static_cast<double>(finger->figuras().identificadas.value()) : 0.0);
                     s.value({{"result", "unknown"}},
                             finger ? static_cast<double>(finger->figuras().naoIdentificadas.value()) : 0.0);
                 });
    metrics_.add("velmarsrv_enrolments_total", "Live fingerprint enrolments by outcome.", Type::Counter,
                 [finger](Samples& s) {
                     // A pointer to a member picks which of the module's counters to read, so one
                     // helper serves all three outcomes.
                     const auto n = [finger](const MetricCounter TDMFinger::Figuras::*c) {
                         return finger ? static_cast<double>((finger->figuras().*c).value()) : 0.0;
                     };
                     s.value({{"result", "enrolled"}}, n(&TDMFinger::Figuras::cadastradas));
                     s.value({{"result", "duplicate"}}, n(&TDMFinger::Figuras::duplicadas));
                     s.value({{"result", "timeout"}}, n(&TDMFinger::Figuras::semDedo));
                 });
}

void ProgramServices::shutdown() {
    // No scrape reads a part from here on (one in progress is waited for).
    metrics_.clear();
    // The inbound edges first, each waiting for its requests in progress: after this nothing calls in
    // from outside. An enrolment waiting for its finger is told to end first, so the wait is short.
    if (finger_.dmFinger)
        finger_.dmFinger->encerra();
    if (http_)
        http_->paraServidor();
    if (simulator_)
        simulator_->stop();
    // The central link: its forwarding thread, then the link itself (its connection and callback
    // threads stop, the callback is unregistered, the connection closed).
    if (plc_) {
        // The forwarder is released before the link that it sends through.
        plc_->defineThreadComunicaPxy(nullptr);
        plc_->defineLinkCentral(nullptr);
    }
    if (janela_)
        janela_->setOnUsoProxy({});
    // The MQTT bridge: it says offline and leaves; what the broker has not acknowledged stays in the
    // outbox for the next start. Its requests were the last that could change a setting.
    mqtt_.reset();
    if (janela_)
        janela_->setOnIniAlterado({});
    // The central link is released only after the coordinator and the window no longer point at
    // it.
    central_.reset();
    janelaCentral_.reset();
    // Then, in the reverse order of creation: the fingerprint module (a waiting enrolment ends, its
    // capture thread stops), once the coordinator no longer hands calls to it.
    if (plc_)
        plc_->defineModuloFinger(nullptr);
    // The simulator server was given the simulated readers, so it stops before they are released.
    simulator_.reset();
    finger_.dmFinger.reset();
    finger_.leitoresSimulados.reset();
    fingerHost_.reset();
    // The reader's callback captures the console, which http_ serves, so the reader is removed
    // before http_ goes. Setting the id to 0 keeps a second shutdown from removing it again.
    if (memo_ && consoleReader_)
        memo_->removeReader(consoleReader_);
    consoleReader_ = 0;
    http_.reset();
    consoleHost_.reset();
    // The window's controls go before the model they show.
    front_.fechaJanelas();
    if (plc_)
        plc_->defineJanelaPrincipal(nullptr);
    janela_.reset();
    // The coordinator goes before the USB controller it refers to, and the USB controller before
    // the HID libraries.
    plc_.reset();
    usb_.reset();
    usbHid_.reset();
    simulatedHid_.reset();
    // templates_, records_ and config_ go with the members, in this order.
}

} // namespace velmar
