// Forwarding of input events to the processing page.
#include "TThreadComunicaDireto.h"

#include "NetRequester.h"
#include "UrlEncoding.h"
#include "base/OperatorLog.h"
#include "base/TextEncoding.h"
#include "config/TConfigIni.h"

#include <chrono>
#include <exception>
#include <stdexcept>

namespace velmar {

namespace {

// Steady-clock milliseconds, used only for the elapsed times in the log lines, so wall-clock
// changes do not skew them.
std::int64_t agoraMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Builds "nome=valor" with the value first converted from UTF-8 to Latin-1 and then form-escaped,
// which matches the charset in kContentType; for example a valor of "a b" for info gives
// "info=a+b".
std::string campo(std::string_view nome, const std::string& valor) {
    return std::string(nome) + "=" + encodeFormField(text::utf8ToLatin1(valor));
}

} // namespace

// The onStop callback cancels the requester, so stopping the queue cuts a request in progress
// short instead of waiting out its time-outs.
TThreadComunicaDireto::TThreadComunicaDireto(ReplyHandler& P, const TConfigIni& config,
                                             std::unique_ptr<HttpRequester> requester)
    : replyHandler(P), config_(config),
      http(requester ? std::move(requester) : std::make_unique<NetRequester>()),
      fila(
          "ThreadComunicaDireto", [this](TItemThreadComunicaPxy item) { processaItem(std::move(item)); },
          [this] { http->cancela(); }) {}

// A POST sends the escaped form fields in the body. A GET appends the raw values to the query
// under ns rather than nsLeitor and escapes only through codificaURL.
HttpClientRequest TThreadComunicaDireto::montaPedido(const TItemThreadComunicaPxy& item) const {
    HttpClientRequest pedido;
    pedido.post = item.Metodopost;
    pedido.contentType = kContentType;
    if (item.Metodopost) {
        pedido.endereco = item.link;
        pedido.corpo = campo("info", item.texto) + "&" + campo("nsLeitor", item.numeroSerie) + "&" +
                       campo("dispositivo", item.dispositivo);
    } else {
        pedido.endereco = item.link + "?info=" + item.texto + "&" + "ns=" + item.numeroSerie + "&" +
                          "dispositivo=" + item.dispositivo + "&";
    }
    // Escaping covers both forms, so a GET's values pass through it while a POST's already escaped
    // body is untouched.
    pedido.endereco = codificaURL(pedido.endereco);
    // The time-outs are read for each request, so changed settings apply from the next event on.
    pedido.conexaoTimeOutMs = config_.conexaoTimeOut();
    pedido.leituraTimeOutMs = config_.leituraTimeOut();
    return pedido;
}

void TThreadComunicaDireto::processaItem(TItemThreadComunicaPxy item) {
    HttpClientRequest pedido;
    std::int64_t inicio = agoraMs();
    try {
        pedido = montaPedido(item);
        escreveLog("solicita ao servidor..");
        // The start time is reset here so the logged times leave out building the request. Its
        // earlier value keeps the catch's time defined if montaPedido throws.
        inicio = agoraMs();
        figuras_.forwarded.add();
        const auto enviado = std::chrono::steady_clock::now();
        HttpClientReply resposta = http->envia(pedido);
        figuras_.latency.observe(std::chrono::steady_clock::now() - enviado);
        // A failed reply is turned into an exception, so it shares the log-and-offline path with
        // transport errors.
        if (!resposta.ok)
            throw std::runtime_error(resposta.erro);
        escreveLog("obteve resposta em: " + std::to_string(agoraMs() - inicio) + " ms");
        // The item's texto is passed in the user-identifier position, as it is below for the
        // offline decision.
        replyHandler.trataRespostaCliente(resposta.corpo, item.numeroSerie, item.texto, item.idLog);
        figuras_.decided.add();
        return;
    } catch (const std::exception& e) {
        // A request cut short by shutdown is not the page's failure: nothing is decided for it.
        if (fila.stopRequested())
            return;
        escreveLog("Erro no metodo: " + pedido.endereco + " - Erro: " + e.what() +
                   " em: " + std::to_string(agoraMs() - inicio) + " ms");
    } catch (...) {
        if (fila.stopRequested())
            return;
        escreveLog("Erro no metodo: " + pedido.endereco +
                   " - Erro: erro desconhecido em: " + std::to_string(agoraMs() - inicio) + " ms");
    }
    // Reached after any failure not caused by shutdown; the coordinator then decides from the
    // offline list under the same idLog.
    replyHandler.executaComandoOffLine(item.numeroSerie, item.texto, item.idLog);
    figuras_.offline.add();
    escreveLog("comando offline executado em: " + std::to_string(agoraMs() - inicio) + " ms");
}

} // namespace velmar
