// HTTP and HTTPS requests to the processing page over the network core: one deadline for the whole
// answer, a reply size cap, certificates and host names checked, connections kept for the next event.
#pragma once

#include "HttpRequester.h"
#include "net/HttpClient.h"

#include <memory>

namespace velmar {

namespace net {
class NetworkCore;
}

class NetRequester : public HttpRequester {
public:
    // On the program's shared core.
    NetRequester();
    // On a core of the caller's (tests), with their trust settings.
    NetRequester(std::shared_ptr<net::NetworkCore> core, net::HttpClientOptions options);
    ~NetRequester() override;
    NetRequester(const NetRequester&) = delete;
    NetRequester& operator=(const NetRequester&) = delete;

    HttpClientReply envia(const HttpClientRequest& pedido) override;
    void cancela() override;

    // Largest answer read; a larger one fails like any bad answer.
    static constexpr std::size_t kMaxReply = 1024 * 1024;

private:
    std::shared_ptr<net::NetworkCore> core_; // before client_: outlives it
    net::HttpClient client_;
};

} // namespace velmar
