// The HTTP listener over the network core.
#include "HttpListener.h"

#include "base/OperationTable.h"
#include "net/HttpServer.h"
#include "net/SharedNetworkCore.h"
#include "net/TlsServerContext.h"

namespace velmar {

namespace {

// Copies the core's request into the web module's form. rawPath is the target up to any '?', while
// path is the path as the core parsed it.
WebRequest webRequest(const net::HttpRequest& req) {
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
    request.ifNoneMatch = req.headers.get("If-None-Match");
    request.ifModifiedSince = req.headers.get("If-Modified-Since");
    request.authorization = req.headers.get("Authorization");
    request.query = req.query;
    request.cookie = req.headers.get("Cookie");
    request.csrfToken = req.headers.get("X-CSRF-Token");
    request.lastEventId = req.headers.get("Last-Event-ID");
    return request;
}

// Location is set only when the reply names one, and Content-Type is always set. Each extra reply
// header is then added, not set, so it sits beside those two. The remaining fields are copied one
// for one.
net::HttpResponse httpResponse(const WebReply& reply) {
    net::HttpResponse res;
    res.status = reply.status;
    if (!reply.location.empty())
        res.headers.set("Location", reply.location);
    res.headers.set("Content-Type", reply.contentType);
    for (const auto& [name, value] : reply.headers)
        res.headers.add(name, value);
    res.body = reply.body;
    res.file = reply.arquivo;
    res.more = reply.mais;
    res.awaitMore = reply.aguardaMais;
    res.idlePiece = reply.pecaOciosa;
    res.idleInterval = reply.intervaloOcioso;
    return res;
}

// The request as the choice of lane sees it: everything but the body, which it never reads.
WebRequest headOf(const net::HttpRequest& req) {
    // Building a copy without the body spares the lane choice from copying a body of up to
    // kMaxBody bytes for each request.
    net::HttpRequest head;
    head.method = req.method;
    head.target = req.target;
    head.query = req.query;
    head.path = req.path;
    head.headers = req.headers;
    head.peerAddress = req.peerAddress;
    head.localPort = req.localPort;
    return webRequest(head);
}

} // namespace

// Delegates with default Opcoes: kMaxConexoesCliente per client, and no aguarda, so no waiting
// lanes.
HttpListener::HttpListener(Handler handler) : HttpListener(std::move(handler), Opcoes{}) {}

// core_ is declared before server_, so it is already set when makeServer hands *core_ to the plain
// server, which is made here with no TLS context.
HttpListener::HttpListener(Handler handler, Opcoes opcoes)
    : handler_(std::move(handler)), opcoes_(std::move(opcoes)), core_(net::sharedNetworkCore()),
      server_(makeServer(nullptr)) {}

// Serves both listeners: it is called with nullptr from the constructor and with a context from
// startTls, so both get the same limits, lanes and handler.
std::unique_ptr<net::HttpServer> HttpListener::makeServer(std::shared_ptr<net::TlsServerContext> tls) const {
    const Opcoes& opcoes = opcoes_;
    net::HttpServerOptions options;
    options.maxBody = kMaxBody;
    options.maxConnectionsPerClient = opcoes.maxConexoesCliente;
    options.logName = tls ? "HTTPS" : "HTTP";
    options.tls = std::move(tls);
    // Without aguarda, no lanes are added and laneOf is left unset.
    if (opcoes.aguarda) {
        // Lane i serves the operations whose Wait is i.
        for (const char* name : {"leitor de digitais", "pagina remota"}) {
            net::HttpLane lane;
            lane.name = name;
            lane.threads = kThreadsEspera;
            // With 4 threads and 16 in all, 12 requests of one kind may queue behind the 4
            // running.
            lane.queue = kEmEspera - kThreadsEspera;
            // Builds its reply from the head only. When aguarda finds no operation or no ocupado
            // was given, the answer is a bare 503.
            lane.refuse = [aguarda = opcoes.aguarda, ocupado = opcoes.ocupado](const net::HttpRequest& req) {
                const WebRequest request = headOf(req);
                const Operation* op = aguarda(request);
                WebReply reply;
                if (op && ocupado)
                    reply = ocupado(request, *op);
                else
                    reply.status = 503;
                return httpResponse(reply);
            };
            options.lanes.push_back(std::move(lane));
        }
        // Picks the lane from the operation's wait value; a request for which aguarda returns
        // nullptr gets 0.
        options.laneOf = [aguarda = opcoes.aguarda](const net::HttpRequest& req) -> std::size_t {
            const Operation* op = aguarda(headOf(req));
            return op ? static_cast<std::size_t>(op->wait) : 0;
        };
    }
    return std::make_unique<net::HttpServer>(
        *core_,
        [this, secure = options.tls != nullptr](const net::HttpRequest& req) {
            WebRequest request = webRequest(req);
            request.https = secure; // the console's cookie is Secure only where it can come back
            return httpResponse(handler_(request));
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

// The range check runs before any binding, so, for example, port 70000 fails with portInUse false
// and no socket touched.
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

bool HttpListener::startTls(int port, const std::string& certificate, const std::string& key,
                            bool keyMayBeLink, std::string& error, bool& portInUse) {
    portInUse = false;
    // A running TLS listener is left as it is, with its certificate, and the new arguments are
    // ignored.
    if (tlsServer_ && tlsServer_->isActive())
        return true;
    if (port < 0 || port > 65535) {
        error = "port " + std::to_string(port) + " is not a port number (0 to 65535)";
        return false;
    }
    auto tls = net::TlsServerContext::fromFiles(certificate, key, keyMayBeLink, error);
    if (!tls)
        return false;
    // tlsServer_ is replaced only once the pair has loaded. On a bind failure it is reset, so
    // isTlsActive and tlsPort report it as off.
    tlsServer_ = makeServer(tls);
    const net::BindResult result = tlsServer_->start(port);
    if (!result.ok) {
        error = result.error;
        portInUse = result.portInUse;
        tlsServer_.reset();
        return false;
    }
    // tls_ is set only after the bind succeeds, so reloadTls and tlsFingerprint see no context
    // until the listener is up.
    tls_.with([&](auto& current) { current = std::move(tls); });
    return true;
}

bool HttpListener::reloadTls(std::string& error) {
    // startTls sets tls_ only after a successful bind and stop clears it, so a null context here
    // means the TLS listener is not running.
    const auto tls = tls_.copy();
    if (!tls) {
        error = "HTTPS desligado";
        return false;
    }
    return tls->reload(error);
}

std::string HttpListener::tlsFingerprint() const {
    const auto tls = tls_.copy();
    return tls ? tls->fingerprint() : std::string();
}

// Clearing tls_ after the servers stop makes later reloadTls calls fail and tlsFingerprint return
// empty.
void HttpListener::stop() {
    server_->stop();
    if (tlsServer_)
        tlsServer_->stop();
    tls_.with([](auto& current) { current.reset(); });
}

bool HttpListener::isTlsActive() const {
    return tlsServer_ && tlsServer_->isActive();
}

// Returns 0 before startTls has run or after it failed, since tlsServer_ is then empty.
int HttpListener::tlsPort() const {
    return tlsServer_ ? tlsServer_->port() : 0;
}

bool HttpListener::isActive() const {
    return server_->isActive();
}

int HttpListener::port() const {
    return server_->port();
}

} // namespace velmar
