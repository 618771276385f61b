// The composition root: every long-lived part of the running program, created once, in dependency order,
// each handed the references it needs; torn down by the destructor in the reverse order, inbound edges
// first, so nothing is freed while a request or a callback still uses it.
#pragma once

#include "ModuloFinger.h"
#include "ProgramOptions.h"
#include "base/MetricsRegistry.h"

#include <memory>
#include <string>

namespace velmar {

class AuditLog;
class HidApiLibrary;
class HttpService;
class JanelaCentral;
class LogMemo;
class MqttService;
class ProgramConsoleHost;
class ProgramFingerHost;
class ProgramFront;
class SimulatedHidLibrary;
class SimulatorServer;
class TConfigIni;
class TControladorUSB;
class TDMClientPxy;
class TThreadComunicaPxy;
class TPLCCtrl;
class TdmCache;
class TfrmPrincipal;

class ProgramServices {
public:
    // Builds the program and starts its listeners; the front's loop is not run here. front and memo must
    // outlive this object. Only one set of services may exist in a process: a second is refused with
    // std::logic_error. An exception part-way tears down what was built.
    ProgramServices(const ProgramOptions& options, ProgramFront& front, LogMemo& memo);
    // After the front's loop has returned, on the thread that ran it: stops the HTTP listener (its
    // DataSnap sessions end, requests in progress finish), the simulator API and the central link
    // (callbacks and forwarding), then frees the fingerprint module, the window model, the coordinator
    // (its controllers show their offline text), the enumerator and the record files.
    ~ProgramServices();
    ProgramServices(const ProgramServices&) = delete;
    ProgramServices& operator=(const ProgramServices&) = delete;

    // The state a service manager shows in one line: the central link and the controllers connected
    // (loop thread).
    std::string estadoServico();
    // SIGHUP: the HTTPS listener reads its certificate and key again (logged either way).
    void recarregaCertificado();

private:
    // Refuses a second instance in the process while one lives.
    class OneInstance {
    public:
        OneInstance();
        ~OneInstance();
        OneInstance(const OneInstance&) = delete;
        OneInstance& operator=(const OneInstance&) = delete;
    };
    // The process-wide template store the fingerprint drivers reach, installed for this object's lifetime.
    class TemplateStore {
    public:
        TemplateStore() = default;
        ~TemplateStore();
        TemplateStore(const TemplateStore&) = delete;
        TemplateStore& operator=(const TemplateStore&) = delete;
        bool open();
    };

    void start(const ProgramOptions& options, LogMemo& memo);
    // The MQTT bridge when [MQTT] URL is set (settings that are wrong leave it off with a log line), made
    // again whenever the section is changed through atualizaIni.
    void startMqtt();
    // The figures of GET /metrics; registerFingerMetrics once the fingerprint module exists.
    void registerMetrics();
    void registerFingerMetrics();
    // Every step checks what exists, so it serves a start that failed part-way too.
    void shutdown();

    ProgramFront& front_;
    OneInstance oneInstance_;
    // Read by scrapes on the HTTP workers; cleared first at shutdown, so it outlives nothing it reads.
    MetricsRegistry metrics_;
    // In creation order: destroyed in the reverse one.
    std::unique_ptr<TConfigIni> config_;
    std::unique_ptr<TdmCache> records_;
    std::unique_ptr<AuditLog> audit_;
    TemplateStore templates_;
    std::shared_ptr<SimulatedHidLibrary> simulatedHid_;
    std::shared_ptr<HidApiLibrary> usbHid_;
    std::unique_ptr<TControladorUSB> usb_;
    std::unique_ptr<TPLCCtrl> plc_;
    std::unique_ptr<TfrmPrincipal> janela_;
    std::unique_ptr<ProgramConsoleHost> consoleHost_;
    std::unique_ptr<HttpService> http_;
    LogMemo* memo_ = nullptr;
    int consoleReader_ = 0; // the console's reader of the log memo, 0 when none
    std::unique_ptr<JanelaCentral> janelaCentral_;
    std::unique_ptr<TDMClientPxy> central_;
    TThreadComunicaPxy* centralForwarder_ = nullptr; // owned by the coordinator
    std::unique_ptr<MqttService> mqtt_;
    std::unique_ptr<ProgramFingerHost> fingerHost_;
    ModuloFinger finger_;
    std::unique_ptr<SimulatorServer> simulator_;
};

} // namespace velmar
