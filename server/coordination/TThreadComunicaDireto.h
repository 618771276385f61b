// Sends queued input events to the processing page, one at a time, and hands each reply to the
// coordinator; when the page fails, the coordinator decides from the offline list.
#pragma once

#include "ForwardingFigures.h"
#include "HttpRequester.h"
#include "ReplyHandler.h"
#include "TThreadFila.h"

#include <memory>

namespace velmar {

class TConfigIni;

class TThreadComunicaDireto {
public:
    // Content type of both request forms; the form values go out as Latin-1.
    static constexpr const char* kContentType = "application/x-www-form-urlencoded; charset=ISO-8859-1";

    // Starts at once. P and config (the time-outs, read for each request) must outlive this object.
    // Without a requester, the program's network core is used.
    // Destruction stops without waiting for a request in progress: it is cut short and nothing is
    // decided for it.
    TThreadComunicaDireto(ReplyHandler& P, const TConfigIni& config,
                          std::unique_ptr<HttpRequester> http = nullptr);

    // Appends an item and returns at once; callable from any thread.
    void add(TItemThreadComunicaPxy item) { fila.add(std::move(item)); }
    std::size_t pendentes() const { return fila.pendentes(); }
    const ForwardingFigures& figuras() const { return figuras_; }
    // Stops taking items and cuts a request in progress short.
    void requestStop() { fila.requestStop(); }

    // The request an item becomes: address (escaped) and, for a POST, the form.
    HttpClientRequest montaPedido(const TItemThreadComunicaPxy& item) const;

private:
    void processaItem(TItemThreadComunicaPxy item);

    ReplyHandler& replyHandler;
    const TConfigIni& config_;
    std::unique_ptr<HttpRequester> http;
    ForwardingFigures figuras_;
    TThreadFila fila; // last: its thread uses the members above and is joined first
};

} // namespace velmar
