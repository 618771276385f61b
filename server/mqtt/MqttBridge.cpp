// The MQTT bridge over libmosquitto.
#include "MqttBridge.h"

#include "MqttCommands.h"
#include "MqttOutbox.h"
#include "base/OperatorLog.h"

#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace velmar {

namespace {

// Keep-alive in seconds: when nothing else is sent, the library pings the broker within this
// interval, and under the MQTT standard the broker treats the client as gone after about one and a
// half intervals of silence and then publishes the will.
constexpr int kKeepAliveS = 30;
// QoS 1 (at least once): the broker acknowledges each publish, and that acknowledgement reaches
// publishCallback with the message id.
constexpr int kQos = 1;
// Messages handed to the library and not yet acknowledged, at most: the rest waits in the outbox.
constexpr std::size_t kHandedMax = 1000;
// How long the destructor waits for the loop to end after a clean disconnect before it stops the
// thread anyway.
constexpr auto kCloseWait = std::chrono::seconds(2);

// Text from a device may be any bytes: what is not UTF-8 is replaced, never refused.
std::string payload(const nlohmann::ordered_json& j) {
    // Compact output with no indent; ensure_ascii is false, so non-ASCII text stays as UTF-8 and
    // invalid bytes become the replacement character instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void iniciaBiblioteca() {
    static std::once_flag once;
    // The library is initialised once per process, even when several bridges are built or built
    // from several threads at once.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

MqttBridge::MqttBridge(MqttSettings settings, std::string password, MqttOutbox& outbox)
    : settings_(std::move(settings)), password_(std::move(password)), outbox_(outbox) {
    iniciaBiblioteca();
    // Clean session: the broker keeps no subscriptions or queued messages between connections, so
    // resending relies on the outbox. this becomes the self argument of every callback.
    mosq_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (!mosq_)
        throw std::runtime_error("MQTT: cliente nao criado");
    // Tells the library that the loop runs on a thread of the program's own, so publishing from
    // other threads, as the EventPublisher methods do, is locked inside the library.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &MqttBridge::connectCallback);
    mosquitto_disconnect_callback_set(mosq_, &MqttBridge::disconnectCallback);
    mosquitto_publish_callback_set(mosq_, &MqttBridge::publishCallback);
    const std::string offline = "offline";
    const std::string status = topic("status");
    // The will must be set before connecting: a retained "offline" on the status topic, which the
    // broker publishes only when the connection is lost without a clean disconnect.
    int rc = mosquitto_will_set(mosq_, status.c_str(), static_cast<int>(offline.size()), offline.data(), kQos,
                                true);
    // A user is set only when configured; an empty password is passed as null, so no password is
    // sent.
    if (rc == MOSQ_ERR_SUCCESS && !settings_.user.empty())
        rc = mosquitto_username_pw_set(mosq_, settings_.user.c_str(),
                                       password_.empty() ? nullptr : password_.c_str());
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls) {
        // The broker's certificate is checked against the CA file given, or the system's authorities, and
        // its name against the URL's host.
        rc = mosquitto_tls_set(mosq_, settings_.caFile.empty() ? nullptr : settings_.caFile.c_str(),
                               settings_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
        // Peer verification is turned on (1), with the library's default TLS version and ciphers.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(mosq_, false);
    }
    // Any refused step ends here: the destructor never runs for a constructor that throws, so the
    // client is destroyed before throwing.
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq_);
        throw std::runtime_error(std::string("MQTT: configuracao recusada: ") + mosquitto_strerror(rc));
    }
}

MqttBridge::~MqttBridge() {
    // Set first, so incoming requests and pump stop at once and run breaks out instead of
    // retrying.
    closing_ = true;
    // The offline status and the disconnect need a live connection; without one, the thread is
    // simply stopped.
    if (thread_.isRunning() && connected_) {
        // Said before leaving, so subscribers need not wait for the broker to notice.
        publishStatus("offline");
        // A clean disconnect suppresses the will, which is why offline was published just before.
        // The loop then returns an error, run reports the loss, sees closing_, and sets ended_.
        mosquitto_disconnect(mosq_);
        ended_.wait(std::chrono::duration_cast<std::chrono::milliseconds>(kCloseWait));
    }
    thread_.stopAndJoin();
    // No request arrives any more (the loop has ended): the one in progress ends before the client goes.
    commands_.reset();
    mosquitto_destroy(mosq_);
}

void MqttBridge::acceptRequests(VelmarOperations& ops, AuditTrail* trail) {
    commands_ =
        std::make_unique<MqttCommands>(ops, trail, [this](const std::string& op, const std::string& answer) {
            // Answers go straight to the library, not through the outbox, so an answer lost in an
            // outage is not sent again. The null mid means publishCallback finds no entry for it
            // and ignores it.
            const std::string t = topic("respostas/" + op);
            mosquitto_publish(mosq_, nullptr, t.c_str(), static_cast<int>(answer.size()), answer.data(), kQos,
                              false);
        });
    // The callback is installed only here; without acceptRequests, nothing is subscribed and no
    // message is handled.
    mosquitto_message_callback_set(mosq_, &MqttBridge::messageCallback);
}

void MqttBridge::messageCallback(mosquitto*, void* self, const mosquitto_message* m) {
    auto& b = *static_cast<MqttBridge*>(self);
    // With the prefix "velmarsrv/h", the topic "velmarsrv/h/metodos/abrir" yields the operation
    // "abrir"; topics outside the prefix are ignored.
    const std::string prefixo = b.topic("metodos/");
    const std::string t = m->topic ? m->topic : "";
    if (!b.commands_ || b.closing_ || t.rfind(prefixo, 0) != 0)
        return;
    // The payload carries no terminator, so it is copied by its length.
    b.commands_->accept(t.substr(prefixo.size()), std::string(static_cast<const char*>(m->payload),
                                                              static_cast<std::size_t>(m->payloadlen)));
}

void MqttBridge::start() {
    thread_.start([this] { run(); });
}

void MqttBridge::run() {
    // Pauses between attempts run 250, 500, 1000, 2000, 4000, 8000, then 8000 ms onward.
    auto pause = kFirstRetry;
    bool first = true;
    while (!thread_.stopRequested()) {
        // The first attempt gives host and port; later attempts reuse them through reconnect.
        const int rc =
            first ? mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port, kKeepAliveS)
                  : mosquitto_reconnect_async(mosq_);
        first = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            // Each pass waits at most 100 ms, so a stop request is noticed quickly. Once
            // connected, the pause falls back to its first value, so the next loss retries at 250
            // ms.
            while (!thread_.stopRequested() && mosquitto_loop(mosq_, 100, 1) == MOSQ_ERR_SUCCESS) {
                if (connected_)
                    pause = kFirstRetry;
            }
        }
        // The loss is reported here as well, since the loop ended; the exchange in
        // disconnectCallback makes only one of the two reports act.
        disconnectCallback(mosq_, this, -1);
        if (closing_ || thread_.stopRequested())
            break;
        thread_.sleepFor(pause);
        pause = std::min(pause * 2, kLastRetry);
    }
    ended_.set();
}

void MqttBridge::publishStatus(const char* status) {
    const std::string t = topic("status");
    // Retained, so a subscriber that arrives later still reads the latest status.
    mosquitto_publish(mosq_, nullptr, t.c_str(), static_cast<int>(std::char_traits<char>::length(status)),
                      status, kQos, true);
}

std::string MqttBridge::horario(std::chrono::system_clock::time_point t) {
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    // localtime_r is used because the publishing methods may run on any thread at once.
    localtime_r(&s, &local);
    char texto[40];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string iso = texto; // ...+hhmm: the offset takes its colon
    // strftime ends with +hhmm or -hhmm, for example "…03:00:00-0300"; the colon goes before the
    // last two characters, giving "-03:00". The size check skips the insert on a short text.
    if (iso.size() >= 5)
        iso.insert(iso.size() - 2, ":");
    return iso;
}

void MqttBridge::dispositivo(const std::string& tipo, const std::string& numeroSerie, bool conectado) {
    const nlohmann::ordered_json j{{"tipo", tipo}, {"numeroSerie", numeroSerie}, {"conectado", conectado}};
    // Retained per serial, so each device's newest state replaces its previous one at the broker.
    guarda("dispositivos/" + numeroSerie, payload(j), true);
}

void MqttBridge::evento(std::int64_t idLog, const std::string& serial, const std::string& dispositivo,
                        const std::string& texto) {
    const nlohmann::ordered_json j{{"idLog", idLog},
                                   {"horario", horario(std::chrono::system_clock::now())},
                                   {"numeroSerie", serial},
                                   {"dispositivo", dispositivo},
                                   {"texto", texto}};
    guarda("eventos/" + serial, payload(j), false);
}

void MqttBridge::decisao(const EventDecision& d) {
    const nlohmann::ordered_json j{{"idLog", d.idLog},
                                   {"horario", horario(std::chrono::system_clock::now())},
                                   {"numeroSerie", d.numeroSerie},
                                   {"origem", d.origem},
                                   {"metodo", d.metodo},
                                   {"nsPLC", d.nsPLC},
                                   {"nRele", d.nRele},
                                   {"releTempo", d.releTempo},
                                   {"texto", d.texto},
                                   {"textoTempo", d.textoTempo},
                                   {"resultado", d.resultado}};
    guarda("decisoes/" + d.numeroSerie, payload(j), false);
}

void MqttBridge::guarda(const std::string& rest, const std::string& mensagem, bool retain) {
    // Stored first, so while offline the message waits in the outbox until connectCallback pumps.
    outbox_.add(topic(rest), mensagem, retain);
    pump();
}

void MqttBridge::pump() {
    if (!connected_ || closing_)
        return;
    // The lock makes one pump at a time hand messages over, so they reach the library in id order.
    sending_.with([&](Sending& s) {
        // The in-flight count is checked before each page of 100 rows read after lastHanded.
        while (s.awaitingAck.size() < kHandedMax) {
            const auto messages = outbox_.after(s.lastHanded, 100);
            if (messages.empty())
                return;
            for (const auto& m : messages) {
                int mid = 0;
                if (mosquitto_publish(mosq_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                                      m.payload.data(), kQos, m.retain) != MOSQ_ERR_SUCCESS)
                    return; // the connection went: the next one goes on from here
                // Maps the library id to the row, so the acknowledgement in publishCallback can
                // delete that row.
                s.awaitingAck[mid] = m.id;
                s.lastHanded = m.id;
            }
        }
    });
}

void MqttBridge::connectCallback(mosquitto*, void* self, int rc) {
    auto& b = *static_cast<MqttBridge*>(self);
    if (rc != 0) {
        escreveLog(std::string("MQTT: conexao recusada pelo servidor: ") + mosquitto_connack_string(rc));
        return;
    }
    // Set before publishing the status and pumping, since pump returns at once while this is
    // false.
    b.connected_ = true;
    b.publishStatus("online");
    if (b.commands_) {
        // Clean sessions drop subscriptions, so they are renewed on every connect; "+" matches any
        // single operation name.
        const std::string pedidos = b.topic("metodos/+");
        mosquitto_subscribe(b.mosq_, nullptr, pedidos.c_str(), kQos);
    }
    escreveLog("MQTT conectado: " + b.settings_.host + ":" + std::to_string(b.settings_.port));
    if (b.onConnection_)
        b.onConnection_(true);
    // Resumes handing over from lastHanded, which includes what was stored while offline.
    b.pump();
}

void MqttBridge::disconnectCallback(mosquitto*, void* self, int) {
    auto& b = *static_cast<MqttBridge*>(self);
    // Both the library callback and run report a loss; only the first one resets the flag and
    // notifies.
    if (!b.connected_.exchange(false))
        return;
    escreveLog("MQTT desconectado");
    if (b.onConnection_)
        b.onConnection_(false);
}

void MqttBridge::publishCallback(mosquitto*, void* self, int mid) {
    auto& b = *static_cast<MqttBridge*>(self);
    const std::int64_t id = b.sending_.with([&](Sending& s) -> std::int64_t {
        const auto it = s.awaitingAck.find(mid);
        if (it == s.awaitingAck.end())
            return 0; // the status, which is not in the outbox
        const std::int64_t outboxId = it->second;
        s.awaitingAck.erase(it);
        return outboxId;
    });
    if (id == 0)
        return;
    // Deleted outside the sending lock; the freed in-flight slot lets pump hand over more.
    b.outbox_.remove(id);
    b.pump();
}

} // namespace velmar
