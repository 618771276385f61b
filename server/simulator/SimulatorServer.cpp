// The simulator's HTTP server over the network core.
#include "SimulatorServer.h"

#include "net/HttpServer.h"
#include "net/SharedNetworkCore.h"

namespace velmar {

namespace {

// The text of an error the server answers by itself (oversized or malformed request...).
std::string serverErrorText(int status, const std::string& reason) {
    // Fixed texts for the two statuses the HTTP layer raises on its own, 413 and 400. Any other
    // status keeps the layer's reason, or falls back to a generic text naming the status when that
    // reason is empty. With kMaxBody at 64 * 1024, a 413 reads "The request body is larger than
    // 65536 bytes".
    switch (status) {
    case 413:
        return "The request body is larger than " + std::to_string(SimulatorServer::kMaxBody) + " bytes";
    case 400:
        return "The request is malformed";
    default:
        return reason.empty() ? "The request failed with status " + std::to_string(status) : reason;
    }
}

// Location and Allow are set only when the reply carries them, and every reply gets Cache-Control:
// no-store. A body goes out only together with its content type, so a reply with an empty
// contentType (a 204, say) leaves with no body at all.
net::HttpResponse toResponse(const SimulatorReply& reply) {
    net::HttpResponse res;
    res.status = reply.status;
    if (!reply.location.empty())
        res.headers.set("Location", reply.location);
    if (!reply.allow.empty())
        res.headers.set("Allow", reply.allow);
    res.headers.set("Cache-Control", "no-store");
    if (!reply.contentType.empty()) {
        res.headers.set("Content-Type", reply.contentType);
        res.body = reply.body;
    }
    return res;
}

} // namespace

// api_ is built before server_, and the request handler captures this. The handler therefore
// relies on api_ and must not run once the object is torn down; the destructor stops the server
// first.
SimulatorServer::SimulatorServer(std::shared_ptr<SimulatedHidLibrary> library,
                                 std::shared_ptr<SimulatedReaders> readers)
    : api_(std::move(library), std::move(readers)), core_(net::sharedNetworkCore()) {
    net::HttpServerOptions options;
    // Together with the Host and Origin checks done through the API, this keeps the control routes
    // reachable from this machine only.
    options.loopbackOnly = true;
    options.maxBody = kMaxBody;
    options.logName = "Simulador";
    // Errors the server answers by itself (oversized body...) still get a JSON error body.
    options.errorResponse = [](int status, const std::string& reason) {
        return toResponse(SimulatorApi::error(status, serverErrorText(status, reason)));
    };
    server_ = std::make_unique<net::HttpServer>(
        *core_,
        [this](const net::HttpRequest& req) {
            SimulatorRequest request;
            request.method = req.method;
            request.path = req.path;
            request.body = req.body;
            request.host = req.headers.get("Host");
            request.origin = req.headers.get("Origin");
            return toResponse(api_.handle(request));
        },
        options);
}

SimulatorServer::~SimulatorServer() {
    stop();
}

bool SimulatorServer::start(int port, std::string& error) {
    // Checked before any bind is tried, so 65536 fails with this text and never reaches the socket
    // layer.
    if (port < 0 || port > 65535) {
        error = "Simulator: port " + std::to_string(port) + " is not a port number (0 to 65535)";
        return false;
    }
    const net::BindResult result = server_->start(port);
    // The bind error is passed on with a prefix, so a busy port is reported in the layer's own
    // words.
    if (!result.ok)
        error = "Simulator: " + result.error;
    return result.ok;
}

void SimulatorServer::stop() {
    server_->stop();
}

bool SimulatorServer::isActive() const {
    return server_->isActive();
}

int SimulatorServer::port() const {
    return server_->port();
}

std::vector<std::string> SimulatorServer::boundAddresses() const {
    return server_->boundAddresses();
}

} // namespace velmar
