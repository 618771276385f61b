// Sends queued input events to the processing page, one at a time, and hands each reply to the
// coordinator; when the page fails, the coordinator decides from the offline list.
#pragma once

#include "HttpRequester.h"
#include "ReplyHandler.h"
#include "TThreadFila.h"

#include <memory>

namespace velmar {

class TThreadComunicaDireto : public TThreadFila {
public:
    // Content type of both request forms; the form values go out as Latin-1.
    static constexpr const char* kContentType = "application/x-www-form-urlencoded; charset=ISO-8859-1";

    // Starts at once. P must outlive this object. Without a requester, cpp-httplib is used.
    explicit TThreadComunicaDireto(ReplyHandler& P, std::unique_ptr<HttpRequester> http = nullptr);
    // Stops without waiting for a request in progress: it is cut short and nothing is decided for it.
    ~TThreadComunicaDireto() override;

    // The request an item becomes: address (escaped) and, for a POST, the form.
    static HttpPedido montaPedido(const TItemThreadComunicaPxy& item);

protected:
    void processaItem(TItemThreadComunicaPxy item) override;
    void onStopRequested() override;

private:
    ReplyHandler& PLCCtrl;
    std::unique_ptr<HttpRequester> http;
};

} // namespace velmar
