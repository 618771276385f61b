// Test support: Debian's mosquitto broker on a loopback port of its own, and a subscriber that collects
// what arrives.
#pragma once

#include "base/Guarded.h"
#include "testing/TempFolder.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace velmar::testing {

class MosquittoBroker {
public:
    // Starts the broker. A port is chosen by the system for a socket of ours, which is closed and given
    // to the broker; when something else took it meanwhile the broker cannot listen and exits, and
    // another port is tried. Ready once the broker's own log says it runs (after it has opened its
    // listener).
    MosquittoBroker();
    // A TLS listener with this certificate and key (PEM) instead of a plain one.
    MosquittoBroker(const std::string& certificatePem, const std::string& keyPem);
    // A plain listener that takes only this account, from a password file made by mosquitto_passwd.
    struct Account {
        std::string user;
        std::string password;
    };
    explicit MosquittoBroker(const Account& account);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    // Stops the broker (SIGTERM) and waits for it; start() brings it back on the same port, with the
    // sessions and subscriptions it saved.
    void stop();
    void start();

private:
    bool launch(int port);

    TempFolder folder_{"mosquitto"};
    void startOnSomePort();

    std::string tlsLines_;  // the listener's certificate lines, empty for plain
    std::string authLines_; // how clients are let in: anyone unless a password file is given
    int port_ = 0;
    pid_t pid_ = -1;
    int launches_ = 0;
};

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
    std::chrono::steady_clock::time_point at{}; // when the subscriber's library handed it over
};

class Subscriber {
public:
    // Connects to the broker on port and subscribes to filter; throws when either fails in 10 s. With a
    // persistentId the session outlives the connection: what arrives for it while the subscriber is away
    // (the broker restarting) is delivered when the library has connected again.
    Subscriber(int port, const std::string& filter, const std::string& persistentId = "",
               const std::string& caFile = "");
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<ReceivedMessage> messages() const { return messages_.copy(); }
    // How many have arrived (without copying them).
    std::size_t count() const;
    // The messages from index first on (in arrival order).
    std::vector<ReceivedMessage> messagesFrom(std::size_t first) const;
    // Publishes with QoS 1; false when the library refused it.
    bool publish(const std::string& topic, const std::string& payload);
    // Waits up to the deadline for at least n messages on topics starting with prefix; those messages.
    std::vector<ReceivedMessage> waitFor(const std::string& prefix, std::size_t n,
                                         std::chrono::milliseconds deadline = std::chrono::seconds(20));

private:
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void onSubscribe(mosquitto*, void* self, int, int, const int*);

    mosquitto* mosq_ = nullptr;
    Guarded<std::vector<ReceivedMessage>> messages_;
    Guarded<bool> subscribed_{false};
};

} // namespace velmar::testing
