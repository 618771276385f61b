// The simulator's HTTP server: the control API and the panel on the loopback addresses only.
#pragma once

#include "SimulatorApi.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velmar {

class SimulatorServer {
public:
    explicit SimulatorServer(std::shared_ptr<SimulatedHidLibrary> library);
    ~SimulatorServer();
    SimulatorServer(const SimulatorServer&) = delete;
    SimulatorServer& operator=(const SimulatorServer&) = delete;

    // Listens on 127.0.0.1 and [::1] at port; port 0 picks a free port (tests). A machine without
    // IPv6 runs on 127.0.0.1 alone. False with error filled when 127.0.0.1 cannot be bound. Does
    // nothing and returns true when already running.
    bool start(int port, std::string& error);
    // Stops both bindings and waits for their threads; safe to call when stopped.
    void stop();
    bool isActive() const;
    // The port listened on; 0 when stopped.
    int port() const;
    // The local address of every listening socket as the system reports it ("127.0.0.1:8091",
    // "[::1]:8091"); empty when stopped.
    std::vector<std::string> boundAddresses() const;

    // Largest request body accepted; a larger one is answered with status 413.
    static constexpr std::size_t kMaxBody = 64 * 1024;
    static constexpr int kDefaultPort = 8091;

private:
    // socketOut receives the listening socket, so its backlog can be raised after binding.
    std::unique_ptr<httplib::Server> makeServer(int family, std::shared_ptr<int> socketOut);

    SimulatorApi api_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;
    std::vector<std::string> addresses_;
    int port_ = 0;
};

} // namespace velmar
