// The simulator's HTTP server: the control API and the panel on the loopback addresses only.
#pragma once

#include "SimulatorApi.h"

#include <memory>
#include <string>
#include <vector>

namespace velmar {

namespace net {
class HttpServer;
class NetworkCore;
} // namespace net

class SimulatorServer {
public:
    explicit SimulatorServer(std::shared_ptr<SimulatedHidLibrary> library,
                             std::shared_ptr<SimulatedReaders> readers = nullptr);
    ~SimulatorServer();
    SimulatorServer(const SimulatorServer&) = delete;
    SimulatorServer& operator=(const SimulatorServer&) = delete;

    // Listens on 127.0.0.1 and [::1] at port; port 0 picks a free port (tests). A machine without
    // IPv6 runs on 127.0.0.1 alone. False with error filled when it cannot listen. Does nothing and
    // returns true when already running.
    bool start(int port, std::string& error);
    // Stops both bindings and waits for requests in progress; safe to call when stopped.
    void stop();
    bool isActive() const;
    // The port listened on; 0 when stopped.
    int port() const;
    // The local address of every listening socket ("127.0.0.1:8091", "[::1]:8091"); empty when
    // stopped.
    std::vector<std::string> boundAddresses() const;

    // Largest request body accepted; a larger one is answered with status 413.
    static constexpr std::size_t kMaxBody = 64 * 1024;
    static constexpr int kDefaultPort = 8091;

private:
    SimulatorApi api_;
    std::shared_ptr<net::NetworkCore> core_; // before server_: outlives it
    std::unique_ptr<net::HttpServer> server_;
};

} // namespace velmar
