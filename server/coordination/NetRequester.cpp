// HTTP and HTTPS requests to the processing page over the network core.
#include "NetRequester.h"

#include "UrlEncoding.h"
#include "net/SharedNetworkCore.h"
#include "net/Url.h"

#include <algorithm>

namespace velmar {

NetRequester::NetRequester() : NetRequester(net::sharedNetworkCore(), {}) {}

NetRequester::NetRequester(std::shared_ptr<net::NetworkCore> core, net::HttpClientOptions options)
    : core_(std::move(core)), client_(*core_, std::move(options)) {}

NetRequester::~NetRequester() {
    client_.cancel();
}

void NetRequester::cancela() {
    client_.cancel();
}

HttpClientReply NetRequester::envia(const HttpClientRequest& pedido) {
    HttpClientReply resposta;
    if (client_.isCancelled()) {
        resposta.erro = "requisicao cancelada";
        return resposta;
    }
    net::HttpClientRequest request;
    // Whatever is left above ASCII after codificaURL goes out as escaped UTF-8 bytes; the address is
    // otherwise sent exactly as escaped here.
    request.url = escapeNonAsciiBytes(pedido.endereco);
    net::Url url;
    std::string invalido;
    if (!net::parseUrl(request.url, url, invalido)) {
        resposta.erro = "endereco invalido";
        return resposta;
    }
    request.method = pedido.post ? "POST" : "GET";
    request.headers.set("Content-Type", pedido.contentType);
    if (pedido.post)
        request.body = pedido.corpo;
    request.connectTimeout = std::chrono::milliseconds(std::max(1, pedido.conexaoTimeOutMs));
    request.answerTimeout = std::chrono::milliseconds(std::max(1, pedido.leituraTimeOutMs));
    request.maxReply = kMaxReply;

    const net::HttpClientResponse res = client_.send(request);
    if (!res.complete) {
        resposta.erro = res.error;
        return resposta;
    }
    resposta.status = res.status;
    resposta.corpo = res.body;
    resposta.ok = res.status >= 200 && res.status < 300;
    if (!resposta.ok)
        resposta.erro = "HTTP " + std::to_string(res.status);
    return resposta;
}

} // namespace velmar
