// The program on an MQTT broker: its status (online, and offline as its last will), the devices that
// come and go, and every forwarded event, published through libmosquitto on a thread of its own. Events
// and devices go through the outbox, so what the broker has not acknowledged is sent again after a
// broker outage or a restart of the program, in the order it happened (at least once).
#pragma once

#include "MqttSettings.h"
#include "base/Event.h"
#include "base/Guarded.h"
#include "base/WorkerThread.h"
#include "coordination/EventPublisher.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace velmar {

class AuditTrail;
class MqttCommands;
class MqttOutbox;
class VelmarOperations;

class MqttBridge : public EventPublisher {
public:
    // password empty: none. The outbox must outlive the bridge. Nothing connects before start().
    MqttBridge(MqttSettings settings, std::string password, MqttOutbox& outbox);
    // Publishes the offline status, disconnects and joins the thread (a broker that does not answer is
    // left after a short wait: its last will then says offline).
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Called on the bridge's thread whenever the connection comes or goes. Set before start().
    void onConnection(std::function<void(bool connected)> handler) { onConnection_ = std::move(handler); }
    // With METODOS=1: requests on metodos/<operation> are called on ops (audited on trail when set),
    // answered on respostas/<operation>. Before start().
    void acceptRequests(VelmarOperations& ops, AuditTrail* trail);
    // Connects, and connects again with a growing pause whenever the broker is lost.
    void start();

    // --- EventPublisher: stored in the outbox, then handed over when connected; any thread.
    // Retained on dispositivos/<serial>, so a subscriber that comes later sees each device's state.
    void dispositivo(const std::string& tipo, const std::string& numeroSerie, bool conectado) override;
    // On eventos/<serial>, with the local time now ("horario", ISO 8601 with the offset).
    void evento(std::int64_t idLog, const std::string& numeroSerie, const std::string& dispositivo,
                const std::string& texto) override;
    // On decisoes/<serial of the event's device>, with the local time now.
    void decisao(const EventDecision& d) override;

    // ISO 8601 local time with the offset ("2026-12-15T03:00:00-03:00").
    static std::string horario(std::chrono::system_clock::time_point t);

    bool connected() const { return connected_; }
    // prefix + "/" + rest.
    std::string topic(const std::string& rest) const { return settings_.prefix + "/" + rest; }

    // The pauses between connection attempts: from the first to the last, doubling.
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kLastRetry{8000};

private:
    void run();
    // Stores the message in the outbox, then hands what is waiting to the library.
    void guarda(const std::string& rest, const std::string& mensagem, bool retain);
    // Hands the outbox's messages not yet handed over to the library, while connected.
    void pump();
    void publishStatus(const char* status);
    static void connectCallback(mosquitto*, void* self, int rc);
    static void disconnectCallback(mosquitto*, void* self, int rc);
    static void publishCallback(mosquitto*, void* self, int mid);
    static void messageCallback(mosquitto*, void* self, const mosquitto_message* m);

    struct Sending {
        std::int64_t lastHanded = 0;             // the outbox id last handed to the library
        std::map<int, std::int64_t> awaitingAck; // library message id -> outbox id
    };

    const MqttSettings settings_;
    const std::string password_;
    MqttOutbox& outbox_;
    mosquitto* mosq_ = nullptr;
    std::function<void(bool)> onConnection_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};
    Event ended_{Event::Reset::Manual, false}; // the thread's loop has returned
    Guarded<Sending> sending_;
    std::unique_ptr<MqttCommands> commands_; // set before start, then read only
    WorkerThread thread_{"MqttBridge"};      // last: joined before the members above go
};

} // namespace velmar
