// HTTP and HTTPS requests with cpp-httplib: a fresh client per request, certificates checked
// against the system's trust store, no redirects followed.
#pragma once

#include "HttpRequester.h"

#include <mutex>
#include <vector>

namespace velmar {

class HttpLibRequester : public HttpRequester {
public:
    HttpLibRequester() = default;
    ~HttpLibRequester() override;
    HttpLibRequester(const HttpLibRequester&) = delete;
    HttpLibRequester& operator=(const HttpLibRequester&) = delete;

    HttpClientReply envia(const HttpClientRequest& pedido) override;
    void cancela() override;

private:
    void guardaSocket(int fd);
    void liberaSockets();

    // The library gives no way to abort a connect in progress, so every socket it opens is
    // duplicated as it is created; cancela() shuts the duplicates down, which wakes the library's
    // wait on the connect or the read at once. Holding our own duplicate keeps the descriptor
    // number ours, so a shutdown can never hit a socket someone else opened after a close. Only a
    // host name lookup cannot be cut short: a cancel during it takes effect when it ends.
    std::mutex sinal;
    bool cancelado = false;
    std::vector<int> duplicatas;
};

} // namespace velmar
