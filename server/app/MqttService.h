// The MQTT bridge as the running program has it: made from [MQTT] at start, made again whenever the
// section changes (a changed URL, prefix or account connects anew; an empty URL stops it), and its broker
// connection told to the window.
#pragma once

#include "base/MetricGauge.h"
#include "base/WorkQueue.h"
#include "base/WorkerThread.h"
#include "mqtt/MqttSettings.h"
#include "ui/TfrmPrincipal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmar {

class AuditTrail;
class MqttBridge;
class MqttOutbox;
class TConfigIni;
class TPLCCtrl;

class MqttService {
public:
    using Estado = TfrmPrincipal::EstadoMqtt;

    // logDatabase: the event log's file, which holds the outbox. onEstado is called on whichever thread
    // the state changes (the bridge's, this service's). Everything given must outlive the service.
    MqttService(TConfigIni& config, TPLCCtrl& plc, std::string logDatabase, std::string hostName,
                AuditTrail* trail, std::function<void(Estado)> onEstado);
    // Stops the re-reading, then the bridge: it says offline, and what the broker has not acknowledged
    // stays in the outbox for the next start.
    ~MqttService();
    MqttService(const MqttService&) = delete;
    MqttService& operator=(const MqttService&) = delete;

    // Reads [MQTT] and starts the bridge when it is on, on the calling thread (so the devices plugged
    // next are published), then starts the thread that re-reads. Once.
    void inicia();
    // [MQTT] may have changed: read again on the service's thread (never the caller's: taking a bridge
    // down waits for its request in progress, which may be the caller). Any thread; returns at once.
    void releConfiguracao();

    Estado estado() const { return estado_; }
    // Messages in the outbox, the broker not having acknowledged them yet; nullopt while the bridge is
    // off. Any thread: a figure the outbox keeps, never the outbox itself (which the service's thread
    // may be replacing).
    std::optional<std::int64_t> filaSaida() const;

private:
    struct Configuracao {
        MqttSettings settings;
        std::string senha;
        bool operator==(const Configuracao&) const = default;
    };
    // [MQTT] and the account's password; nullopt when the bridge is off (a wrong setting is logged).
    std::optional<Configuracao> le();
    // Makes, stops or remakes the bridge when the settings differ from the running ones.
    void aplica();
    void para();
    void defineEstado(Estado e);

    TConfigIni& config_;
    TPLCCtrl& plc_;
    const std::string logDatabase_;
    const std::string hostName_;
    AuditTrail* trail_;
    std::function<void(Estado)> onEstado_;
    std::atomic<Estado> estado_{Estado::Desligado};
    // Touched by inicia() before the thread starts, then by the thread only, then by the destructor
    // after it has ended.
    std::optional<Configuracao> atual_;
    MetricGauge filaSaida_; // kept by each outbox in turn
    std::unique_ptr<MqttOutbox> outbox_;
    std::unique_ptr<MqttBridge> bridge_;
    WorkQueue<bool> pedidos_;
    WorkerThread thread_{"MqttService"}; // last: joined before the members above go
};

} // namespace velmar
