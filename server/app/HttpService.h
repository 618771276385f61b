// The main window's HTTP listener: the web module (REST routes, DataSnap endpoint, web folder and
// server-function page) on every address of the machine, started and stopped by the window; when
// configured, the same over TLS on a second port.
#pragma once

#include "config/ApiKeyFile.h"
#include "console/ConsoleApi.h"
#include "http/ApiKeyGuard.h"
#include "http/DataSnapServer.h"
#include "http/HttpListener.h"
#include "http/HttpMetrics.h"
#include "http/ServerFunctionInvoker.h"
#include "http/TWebModule1.h"
#include "http/WebFileDispatcher.h"

#include <filesystem>
#include <memory>
#include <string>

namespace velmar {

class MainWindowView;
class MetricsRegistry;
class VelmarOperations;
class TControladorUSB;
class TfrmPrincipal;

// The TLS listener's settings (PORTA_HTTPS, CERTIFICADO_HTTPS, CHAVE_HTTPS, SOMENTE_HTTPS).
struct OpcoesHttps {
    bool ligado = false;
    int porta = 0; // 0 with ligado: any free port (tests)
    std::string certificado;
    std::string chave;
    // The plain listener is not started while the TLS one runs.
    bool somente = false;
};

class HttpService {
public:
    using Https = OpcoesHttps;

    // webFolder: the folder of the page template, scripts and stylesheet (pastaWeb()).
    // maxConexoesCliente: open connections one client address may hold (MAX_CONEXOES_CLIENTE). The
    // operations, the window and the enumerator (the page's controller list) must outlive this object.
    HttpService(VelmarOperations& operacoes, TfrmPrincipal& janela, TControladorUSB& usb,
                const std::filesystem::path& webFolder = pastaWeb(),
                std::size_t maxConexoesCliente = HttpListener::kMaxConexoesCliente, Https https = {});
    // Stops the listener like paraServidor: no request runs once this returns.
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Starts the listener on the port text unless it is active. On failure a balloon that names the
    // cause ("PORTA EM USO!" only for a port held by someone else), the reason once on the operator
    // log and on standard error; the listener stays inactive and the program goes on. Returns
    // whether the listener is active. zeroEscolheLivre: "0" takes any free port (the log names the one
    // taken); otherwise 0 is refused like every port outside 1..65535. With HTTPS on, the TLS listener
    // starts first (its failures logged; it never stops the plain one); with somente, the plain one
    // then starts only when the TLS one could not, so the door API is never lost to a bad setting.
    bool iniciaServidor(const std::string& portaTexto, MainWindowView& view, bool zeroEscolheLivre = false);
    // "Parar Servidor": ends every DataSnap session, then stops the listener.
    void paraServidor();
    // Ends every DataSnap session.
    void encerraSessoes() { datasnap_.encerraSessoes(); }
    bool ativo() const { return listener_.isActive() || listener_.isTlsActive(); }
    int porta() const { return listener_.port(); }
    // SIGHUP: the TLS listener reads its certificate and key again; the outcome is logged.
    void recarregaCertificado();

    // The web folder beside the program (build tree), else the installed one; the first of the two
    // when neither exists.
    static std::filesystem::path pastaWeb();

    // Where the changing calls of every way in are recorded. Before the listener starts.
    void defineAuditoria(AuditTrail* auditoria) {
        modulo_.defineAuditoria(auditoria);
        datasnap_.defineAuditoria(auditoria);
        auditoria_ = auditoria;
        if (console_)
            console_->setAudit(auditoria);
    }
    // Serves the web console under /console over host (which must outlive this object). Before the
    // listener starts; once.
    void defineConsole(ConsoleHost& host);
    // The web console, or nullptr before defineConsole.
    ConsoleApi* console() { return console_.get(); }

    // Serves GET /metrics with the registry's page and adds the HTTP figures to it. The registry must be
    // cleared before this object goes. Before the listener starts.
    void defineMetricas(MetricsRegistry& registro);

    // chaves.txt in the program folder (the API keys).
    static std::string arquivoChaves();

private:
    // Starts the TLS listener as https_ says; false (logged) when it cannot.
    bool iniciaHttps();
    // The self-signed pair in the program folder, made when either file is missing; false (logged)
    // when it cannot be made.
    bool certificadoProprio(std::string& certificado, std::string& chave);

    Https https_;
    HttpMetrics metricas_; // first: every request is counted in it until the listener has stopped
    ApiKeyFile chaves_;
    ApiKeyGuard guarda_;
    DataSnapServer datasnap_;
    WebFileDispatcher arquivos_;
    ServerFunctionInvoker pagina_;
    VelmarOperations& operacoes_;
    AuditTrail* auditoria_ = nullptr;
    std::unique_ptr<ConsoleApi> console_; // before modulo_ and listener_: outlives every request
    TWebModule1 modulo_;
    HttpListener listener_;
};

} // namespace velmar
