// The MQTT bridge's life in the program.
#include "MqttService.h"

#include "base/OperatorLog.h"
#include "config/DataFolder.h"
#include "config/SecretFile.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "mqtt/MqttBridge.h"
#include "mqtt/MqttOutbox.h"

#include <exception>

namespace velmar {

namespace {

// The MQTT account's password: never in config.ini.
constexpr const char* kVariavelSenhaMqtt = "VELMARSRV_MQTT_PASSWORD";
// The file name in the program folder that readSecret is given alongside the environment variable.
constexpr const char* kArquivoSenhaMqtt = "mqtt.secret";
// Messages the outbox keeps at most while the broker is away (besides the age of RETENCAO_HORAS).
constexpr std::int64_t kMaxMqttOutbox = 1'000'000;

} // namespace

MqttService::MqttService(TConfigIni& config, TPLCCtrl& plc, std::string logDatabase, std::string hostName,
                         AuditTrail* trail, std::function<void(Estado)> onEstado)
    : config_(config), plc_(plc), logDatabase_(std::move(logDatabase)), hostName_(std::move(hostName)),
      trail_(trail), onEstado_(std::move(onEstado)) {}

// The worker is joined first, so no aplica runs alongside the final para, which takes the bridge
// away from the coordinator.
MqttService::~MqttService() {
    thread_.stopAndJoin();
    para();
}

void MqttService::inicia() {
    if (thread_.isRunning())
        return;
    // The first reading runs on the caller's thread, so the bridge is up (or the reason logged)
    // when inicia returns. Later readings run on the worker.
    aplica();
    thread_.start([this] {
        // The loop ends when pop returns false, as on a stop request.
        while (pedidos_.pop(thread_.stopToken())) {
            // Several changes in a row (one per key) need one reading.
            while (pedidos_.tryPop()) {
            }
            aplica();
        }
    });
}

void MqttService::releConfiguracao() {
    // This only queues a request and returns at once; the worker thread does the rereading.
    pedidos_.push(true);
}

std::optional<MqttService::Configuracao> MqttService::le() {
    std::string erro;
    auto settings = MqttSettings::read(config_, hostName_, erro);
    if (!settings) {
        if (!erro.empty())
            escreveLog("MQTT desligado: " + erro);
        return std::nullopt;
    }
    Configuracao c{std::move(*settings), {}};
    // A password is looked up only when a user is set. A failed lookup is logged, and the
    // connection goes ahead without one.
    if (!c.settings.user.empty()) {
        if (auto lida =
                readSecret(kVariavelSenhaMqtt, kArquivoSenhaMqtt, "senha do MQTT", pastaPrograma(), erro))
            c.senha = std::move(*lida);
        else
            escreveLog("MQTT: " + erro + "; conectando sem senha");
    }
    return c;
}

void MqttService::aplica() {
    auto nova = le();
    // Unchanged settings and password keep the running bridge. Comparing the whole optional also
    // makes a repeated "off" reading do nothing.
    if (nova == atual_)
        return;
    const bool ligada = atual_.has_value();
    // Any change tears down the old bridge and outbox before new ones are built, so a new host or
    // prefix means a new connection.
    para();
    if (!nova) {
        if (ligada)
            escreveLog("MQTT desligado");
        return;
    }
    try {
        // The outbox is built first because the bridge is given a reference to it; para resets it
        // after the bridge.
        outbox_ = std::make_unique<MqttOutbox>(logDatabase_, nova->settings.retention, kMaxMqttOutbox,
                                               &std::chrono::system_clock::now, &filaSaida_);
        bridge_ = std::make_unique<MqttBridge>(nova->settings, nova->senha, *outbox_);
    } catch (const std::exception& e) {
        escreveLog(std::string("MQTT desligado: ") + e.what());
        // A throw from either constructor leaves both empty and atual_ unset, so the next
        // rereading tries again.
        bridge_.reset();
        outbox_.reset();
        return;
    }
    bridge_->onConnection(
        [this](bool conectado) { defineEstado(conectado ? Estado::Conectado : Estado::Desconectado); });
    if (nova->settings.methods)
        bridge_->acceptRequests(plc_, trail_);
    // The state stays Desconectado until the bridge's callback reports a connection. The
    // coordinator gets the bridge only after start.
    defineEstado(Estado::Desconectado);
    bridge_->start();
    plc_.definePublicadorEventos(bridge_.get());
    escreveLog("MQTT: " + nova->settings.host + ":" + std::to_string(nova->settings.port) + ", prefixo " +
               nova->settings.prefix);
    // atual_ is set last, so a failed start never counts as the configuration in effect.
    atual_ = std::move(nova);
}

void MqttService::para() {
    // Once the coordinator no longer publishes through it, the bridge says offline and leaves.
    if (bridge_)
        plc_.definePublicadorEventos(nullptr);
    bridge_.reset();
    outbox_.reset();
    atual_.reset();
    defineEstado(Estado::Desligado);
}

std::optional<std::int64_t> MqttService::filaSaida() const {
    // There is no queue figure while MQTT is off; otherwise it is the counter the outbox was
    // given.
    if (estado_ == Estado::Desligado)
        return std::nullopt;
    return filaSaida_.value();
}

void MqttService::defineEstado(Estado e) {
    // exchange checks and stores in one step, so onEstado_ fires once for each real change, even
    // when called from more than one thread.
    if (estado_.exchange(e) != e && onEstado_)
        onEstado_(e);
}

} // namespace velmar
