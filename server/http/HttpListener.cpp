// The HTTP listener over the network core.
#include "HttpListener.h"

#include "net/HttpServer.h"
#include "net/SharedNetworkCore.h"

namespace velmar {

HttpListener::HttpListener(Handler handler) : handler_(std::move(handler)), core_(net::sharedNetworkCore()) {
    net::HttpServerOptions options;
    options.maxBody = kMaxBody;
    options.logName = "HTTP";
    server_ = std::make_unique<net::HttpServer>(
        *core_,
        [this](const net::HttpRequest& req) {
            WebRequest request;
            request.method = req.method;
            request.path = req.path;
            request.rawPath = req.target.substr(0, req.target.find('?'));
            request.body = req.body;
            // Already in the form the allowed-client list uses (see ClientAddress.h).
            request.clientAddress = req.peerAddress;
            request.host = req.headers.get("Host");
            request.port = req.localPort;
            request.pragma = req.headers.get("Pragma");
            const WebReply reply = handler_(request);
            net::HttpResponse res;
            res.status = reply.status;
            if (!reply.location.empty())
                res.headers.set("Location", reply.location);
            res.headers.set("Content-Type", reply.contentType);
            for (const auto& [name, value] : reply.headers)
                res.headers.add(name, value);
            res.body = reply.body;
            return res;
        },
        options);
}

HttpListener::~HttpListener() {
    stop();
}

bool HttpListener::start(int port, std::string& error) {
    bool portInUse = false;
    return start(port, error, portInUse);
}

bool HttpListener::start(int port, std::string& error, bool& portInUse) {
    portInUse = false;
    if (port < 0 || port > 65535) {
        error = "port " + std::to_string(port) + " is not a port number (0 to 65535)";
        return false;
    }
    const net::BindResult result = server_->start(port);
    if (!result.ok) {
        error = result.error;
        portInUse = result.portInUse;
    }
    return result.ok;
}

void HttpListener::stop() {
    server_->stop();
}

bool HttpListener::isActive() const {
    return server_->isActive();
}

int HttpListener::port() const {
    return server_->port();
}

} // namespace velmar
