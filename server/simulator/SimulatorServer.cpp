// The simulator's HTTP server over cpp-httplib.
#include "SimulatorServer.h"

#include <httplib.h>

#include <string>

namespace velmar {

namespace {

// The body of an error the library answers by itself (oversized or malformed request).
std::string libraryErrorText(int status) {
    switch (status) {
    case 413:
        return "The request body is larger than " + std::to_string(SimulatorServer::kMaxBody) + " bytes";
    case 414:
        return "The request path is too long";
    case 400:
        return "The request is malformed";
    default:
        return "The request failed with status " + std::to_string(status);
    }
}

} // namespace

SimulatorServer::SimulatorServer(std::shared_ptr<SimulatedHidLibrary> library)
    : api_(std::move(library)),
      server_("127.0.0.1", "::1", [this](httplib::Server& server) { configure(server); }) {}

SimulatorServer::~SimulatorServer() {
    stop();
}

void SimulatorServer::configure(httplib::Server& server) {
    server.set_payload_max_length(kMaxBody);
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        SimulatorRequest request;
        request.method = req.method;
        request.path = req.path;
        request.body = req.body;
        request.host = req.get_header_value("Host");
        request.origin = req.get_header_value("Origin");
        const SimulatorReply reply = api_.handle(request);
        res.status = reply.status;
        if (!reply.location.empty())
            res.set_header("Location", reply.location);
        if (!reply.allow.empty())
            res.set_header("Allow", reply.allow);
        res.set_header("Cache-Control", "no-store");
        if (!reply.contentType.empty())
            res.set_content(reply.body, reply.contentType.c_str());
    };
    // cpp-httplib has no any-method registration: the one handler goes under every method it offers,
    // and the route table answers a wrong method with 405.
    DualStackServer::routeEveryMethod(server, serve);
    // Errors the library produces itself (oversized body...) still get a JSON error body.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const SimulatorReply reply = SimulatorApi::error(res.status, libraryErrorText(res.status));
            res.set_content(reply.body, reply.contentType.c_str());
            return httplib::Server::HandlerResponse::Handled;
        }));
}

bool SimulatorServer::start(int port, std::string& error) {
    if (server_.start(port, error))
        return true;
    error = "Simulator: " + error;
    return false;
}

} // namespace velmar
