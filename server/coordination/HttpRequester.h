// One HTTP request to a processing page, as the forwarding thread needs it; cancellable from
// another thread so that shutdown never waits for a page's time-outs.
#pragma once

#include <string>

namespace velmar {

struct HttpClientRequest {
    std::string endereco;    // whole address, already escaped; "http://" or "https://"
    bool post = true;        // true: POST with corpo; false: GET
    std::string corpo;       // the form for a POST
    std::string contentType; // sent with both methods
    int conexaoTimeOutMs = 4500;
    int leituraTimeOutMs = 2000;
};

struct HttpClientReply {
    bool ok = false; // a success status (2xx) was read whole
    int status = 0;  // the HTTP status, 0 when none was read
    std::string corpo;
    std::string erro; // why it failed, when !ok
};

class HttpRequester {
public:
    virtual ~HttpRequester() = default;
    // Sends one request and reads the whole answer; every failure comes back as !ok with erro.
    virtual HttpClientReply envia(const HttpClientRequest& pedido) = 0;
    // From another thread: cuts the request in progress short and makes every later one fail at
    // once. Used at shutdown.
    virtual void cancela() = 0;
};

} // namespace velmar
