// The simulator's HTTP server: the control API and the panel on the loopback addresses only.
#pragma once

#include "SimulatorApi.h"
#include "http/DualStackServer.h"

#include <memory>
#include <string>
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
    void stop() { server_.stop(); }
    bool isActive() const { return server_.isActive(); }
    // The port listened on; 0 when stopped.
    int port() const { return server_.port(); }
    // The local address of every listening socket as the system reports it ("127.0.0.1:8091",
    // "[::1]:8091"); empty when stopped.
    std::vector<std::string> boundAddresses() const { return server_.boundAddresses(); }

    // Largest request body accepted; a larger one is answered with status 413.
    static constexpr std::size_t kMaxBody = 64 * 1024;
    static constexpr int kDefaultPort = 8091;

private:
    void configure(httplib::Server& server);

    SimulatorApi api_;
    DualStackServer server_;
};

} // namespace velmar
