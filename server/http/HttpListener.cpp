// The HTTP listener over cpp-httplib.
#include "HttpListener.h"

#include "ClientAddress.h"

#include <httplib.h>

namespace velmar {

namespace {

// Enough threads that many keep-alive clients at once do not queue behind each other.
constexpr std::size_t kThreads = 64;
constexpr std::size_t kKeepAliveRequests = 1000;

} // namespace

HttpListener::HttpListener(Handler handler)
    : handler_(std::move(handler)), server_("0.0.0.0", "::", [this](httplib::Server& server) {
          server.set_payload_max_length(kMaxBody);
          server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
          // The library closes a keep-alive connection after 5 requests by default; clients that send
          // many commands would pay a new connection every few requests.
          server.set_keep_alive_max_count(kKeepAliveRequests);
          const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
              WebRequest request;
              request.method = req.method;
              request.path = req.path;
              request.body = req.body;
              request.clientAddress = normalizaEnderecoCliente(req.remote_addr);
              request.host = req.get_header_value("Host");
              request.port = server_.port();
              const WebReply reply = handler_(request);
              res.status = reply.status;
              if (!reply.location.empty())
                  res.set_header("Location", reply.location);
              res.set_content(reply.body, reply.contentType.c_str());
          };
          DualStackServer::routeEveryMethod(server, serve);
      }) {}

} // namespace velmar
