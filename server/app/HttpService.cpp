// The main window's HTTP listener.
#include "HttpService.h"

#include "ProgramOptions.h"
#include "base/MetricsRegistry.h"
#include "base/OperatorLog.h"
#include "config/AtomicFile.h"
#include "config/DataFolder.h"
#include "device/TControladorUSB.h"
#include "http/ClientAddress.h"
#include "net/SelfSignedCertificate.h"
#include "ui/MainWindowView.h"
#include "ui/TfrmPrincipal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace velmar {

namespace {

// The self-signed certificate's validity; a client pinning its fingerprint ignores it, one trusting the
// file as an authority sees it expire. Deleting both files makes a new pair at the next start.
constexpr int kDiasCertificado = 3650;

// The allowed-client rule of both ways in (empty list: everyone; a list that cannot be read: no one,
// and the file is read again so that a repaired one lets the clients back in).
bool permitido(TfrmPrincipal& janela, const std::string& address) {
    // An absent optional means the list file could not be read. An empty vector is a readable file
    // with no entries. Only the absent case refuses the client and asks the window to read the
    // file again.
    const std::optional<std::vector<std::string>> lista = janela.clientesAutorizados();
    if (!lista) {
        janela.releClientesIlegiveis();
        return false;
    }
    return clientePermitido(*lista, address);
}

// Any error is dropped, so the path comes back empty and callers taking parent_path get an empty
// folder.
std::filesystem::path programa() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

} // namespace

// The lambdas built here capture this and reach members only when called, which is after
// construction. metricas_ and console_ are declared ahead of modulo_ and listener_, so they exist
// for every request.
HttpService::HttpService(VelmarOperations& operacoes, TfrmPrincipal& janela, TControladorUSB& usb,
                         const std::filesystem::path& webFolder, std::size_t maxConexoesCliente, Https https)
    : https_(std::move(https)), chaves_(arquivoChaves(), ApiKeyFile::kRecheckRunning),
      guarda_([this](std::string_view chave) {
          // The guard gets whether keys are active and the matching key's name. What it does with
          // them is ApiKeyGuard's rule.
          const ApiKeyFile::Check check = chaves_.check(chave);
          return ApiKeyGuard::KeyResult{check.keysActive, check.name};
      }),
      datasnap_(operacoes,
                // DSServer1Connect: a new session only from a listed address.
                [&janela](const std::string& address) { return permitido(janela, address); }),
      // An installed web folder is read-only: the proxy then goes below the program folder.
      arquivos_(webFolder, programa(), std::filesystem::path(pastaPrograma()) / "web"),
      pagina_(webFolder, [&usb] { return usb.listaPLC(); }), operacoes_(operacoes),
      modulo_(
          operacoes,
          // The allowed-client list guards the /metodos/ routes as well.
          [&janela](const std::string& address) { return permitido(janela, address); },
          [this](const WebRequest& request) { return pagina_.produz(request); }),
      listener_(
          [this](const WebRequest& request) {
              // Only the module's handling is timed, not the network. Path, status and duration go
              // to the HTTP figures.
              const auto inicio = std::chrono::steady_clock::now();
              WebReply reply = modulo_.handle(request);
              metricas_.observe(request.path, reply.status, std::chrono::steady_clock::now() - inicio);
              return reply;
          },
          HttpListener::Opcoes{
              maxConexoesCliente,
              [this](const WebRequest& request) { return modulo_.operacaoQueAguarda(request); },
              [this](const WebRequest& request, const Operation& op) {
                  // Replies sent while an operation is waiting are timed and counted the same way
                  // as normal ones.
                  const auto inicio = std::chrono::steady_clock::now();
                  WebReply reply = modulo_.ocupado(request, op);
                  metricas_.observe(request.path, reply.status, std::chrono::steady_clock::now() - inicio);
                  return reply;
              }}) {
    // The module gets non-owning pointers to members built above. They live exactly as long as
    // this object.
    modulo_.defineServicos(&datasnap_, &arquivos_);
    modulo_.defineGuarda(&guarda_);
}

void HttpService::defineConsole(ConsoleHost& host) {
    // A second call is ignored, so the console routes are registered only once.
    if (console_)
        return;
    console_ = std::make_unique<ConsoleApi>(operacoes_, host, &arquivos_);
    // An audit trail set before this call reaches the console here; defineAuditoria covers the
    // opposite order.
    console_->setAudit(auditoria_);
    // The route lambdas capture this raw pointer. console_ is declared before modulo_ and
    // listener_, so it outlives every request that can call them.
    ConsoleApi* console = console_.get();
    modulo_.defineRotas(TWebModule1::Rotas{
        ConsoleApi::kPrefix, [console](const WebRequest& request) { return console->handle(request); },
        [console](const WebRequest& request) { return console->waitingOperation(request); },
        [console](const WebRequest& request, const Operation& op) { return console->busy(request, op); }});
}

void HttpService::defineMetricas(MetricsRegistry& registro) {
    metricas_.registerWith(registro);
    // The registry is captured by reference and rendered afresh for each GET /metrics.
    modulo_.defineMetricas([&registro] { return registro.render(); });
}

std::string HttpService::arquivoChaves() {
    return pastaPrograma() + "chaves.txt";
}

std::filesystem::path HttpService::pastaWeb() {
    const std::filesystem::path pasta = programa().parent_path();
    const std::filesystem::path local = pasta / "web";
    const std::filesystem::path instalada = (pasta / VELMAR_WEB_DIR_REL).lexically_normal();
    // One error_code serves both checks; an error counts as not a directory, which leaves the
    // local path as the answer.
    std::error_code ec;
    if (!std::filesystem::is_directory(local, ec) && std::filesystem::is_directory(instalada, ec))
        return instalada;
    return local;
}

bool HttpService::iniciaServidor(const std::string& portaTexto, MainWindowView& view, bool zeroEscolheLivre) {
    if (ativo())
        return true;
    // -1 marks an unusable port from here on. stoi stops at the first non-digit, so used must
    // reach the end. Example: "8080x" parses 8080 with used 4 of 5 and becomes -1; "0" passes only
    // with zeroEscolheLivre.
    int port = -1;
    try {
        std::size_t used = 0;
        port = std::stoi(portaTexto, &used);
        if (used != portaTexto.size() || port < (zeroEscolheLivre ? 0 : 1) || port > 65535)
            port = -1;
    } catch (const std::exception&) {
        port = -1;
    }
    // TLS starts without regard to the port text. A bad plain port therefore still leaves HTTPS
    // running, and the function then returns true through comTls.
    const bool comTls = https_.ligado && iniciaHttps();
    // With SOMENTE_HTTPS and TLS up, the plain listener is skipped. The key notice is logged here
    // because the plain-start branch that logs it is not reached.
    if (comTls && https_.somente) {
        escreveLog("SOMENTE_HTTPS=1: servidor HTTP sem TLS nao iniciado");
        if (guarda_.active())
            escreveLog("Chamadas REST e DataSnap exigem chave de acesso (" + chaves_.path() + ")");
        return true;
    }
    if (https_.ligado && !comTls && https_.somente)
        escreveLog("SOMENTE_HTTPS=1 ignorado: o HTTPS nao iniciou, o HTTP sem TLS segue disponivel");
    std::string titulo, texto, error;
    if (port < 0) {
        titulo = "PORTA INVÁLIDA!";
        texto = "a porta " + portaTexto + " não é um número de porta (1 a 65535)!";
        error = "'" + portaTexto + "' is not a valid port";
        // The listener never saw this text: the log hears of it here.
        escreveLogCru(error);
    } else {
        bool portInUse = false;
        // The listener sets portInUse to tell a port held elsewhere apart from other open
        // failures; that choice picks the balloon below.
        if (listener_.start(port, error, portInUse)) {
            escreveLog("Servidor HTTP ativo na porta " + std::to_string(listener_.port()));
            if (guarda_.active())
                escreveLog("Chamadas REST e DataSnap exigem chave de acesso (" + chaves_.path() + ")");
            return true;
        }
        // The listener has logged the failure with its reason already.
        if (portInUse) {
            titulo = "PORTA EM USO!";
            texto = "a porta " + portaTexto + " já está em uso por outro programa!";
        } else {
            titulo = "SERVIDOR HTTP NÃO INICIADO!";
            texto = "a porta " + portaTexto + " não pôde ser aberta: " + error;
        }
    }
    // The balloon and standard error both report the failure. The return is comTls, so a running
    // TLS listener still counts as started.
    view.balloon(titulo, texto);
    std::fprintf(stderr, "%s %s\n%s\n", titulo.c_str(), texto.c_str(), error.c_str());
    return comTls;
}

bool HttpService::certificadoProprio(std::string& certificado, std::string& chave) {
    // Both paths are set before anything is checked, so the caller gets them whether the pair is
    // reused or made now.
    certificado = pastaPrograma() + "https.crt";
    chave = pastaPrograma() + "https.key";
    std::error_code ec;
    // Existing files are reused as they are; a new pair is made only when at least one of the two
    // is missing.
    if (std::filesystem::exists(certificado, ec) && std::filesystem::exists(chave, ec))
        return true;
    char host[256] = {};
    // The name is read into a zeroed buffer one byte short of full, so it stays terminated. A
    // failed call or an empty name falls back to localhost.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        std::snprintf(host, sizeof host, "localhost");
    // The subject names are the host name plus localhost, with no duplicate when the host already
    // is localhost. The addresses cover both loopback families.
    std::vector<std::string> nomes{host};
    if (nomes.front() != "localhost")
        nomes.push_back("localhost");
    std::string error;
    try {
        const auto par =
            net::SelfSignedCertificate::make(host, nomes, {"127.0.0.1", "::1"}, kDiasCertificado);
        // The key first, private from its first byte; a crash before the certificate is written leaves
        // a pair that is made again at the next start.
        if (!rewriteFile(
                chave, [&](const std::string&) { return std::optional(par.keyPem); }, RewriteMode{0600, 0600},
                &error) ||
            !rewriteFile(
                certificado, [&](const std::string&) { return std::optional(par.certificatePem); },
                RewriteMode{0644, 0644}, &error)) {
            // A failed write leaves HTTPS off for this start; the reason text comes from
            // rewriteFile.
            escreveLog("HTTPS: certificado autoassinado nao gravado: " + error);
            return false;
        }
    } catch (const std::exception& e) {
        // Certificate generation may throw. The exception is logged and HTTPS stays off while the
        // program goes on.
        escreveLog(std::string("HTTPS: ") + e.what());
        return false;
    }
    escreveLog("HTTPS: certificado autoassinado criado em " + certificado + " (" + host +
               ", localhost, 127.0.0.1, ::1)");
    return true;
}

bool HttpService::iniciaHttps() {
    std::string certificado = https_.certificado;
    std::string chave = https_.chave;
    // The operator's own files may be links (a certificate tool's "live" folder); the program's are not.
    bool chavePodeSerLink = true;
    // Exactly one of the two settings being given is refused. Neither being given means the
    // program's own pair.
    if (certificado.empty() != chave.empty()) {
        escreveLog("HTTPS nao iniciado: CERTIFICADO_HTTPS e CHAVE_HTTPS vao juntos (os dois ou nenhum)");
        return false;
    }
    if (certificado.empty()) {
        chavePodeSerLink = false;
        if (!certificadoProprio(certificado, chave))
            return false;
    }
    std::string error;
    bool portInUse = false;
    // https_.porta 0 lets the listener take a free port, which tlsPort reports in the log line
    // below.
    if (!listener_.startTls(https_.porta, certificado, chave, chavePodeSerLink, error, portInUse)) {
        escreveLog("HTTPS nao iniciado: " + error);
        return false;
    }
    escreveLog("Servidor HTTPS ativo na porta " + std::to_string(listener_.tlsPort()) + "; certificado " +
               certificado + ", SHA-256 " + listener_.tlsFingerprint());
    return true;
}

void HttpService::recarregaCertificado() {
    // An empty fingerprint means no TLS listener started, so there is nothing to reload.
    if (listener_.tlsFingerprint().empty()) {
        escreveLog("HTTPS desligado: nenhum certificado a recarregar");
        return;
    }
    std::string error;
    if (listener_.reloadTls(error))
        escreveLog("HTTPS: certificado recarregado, SHA-256 " + listener_.tlsFingerprint());
    else
        escreveLog("HTTPS: certificado nao recarregado (" + error + "); segue o anterior");
}

HttpService::~HttpService() {
    // Stopping in the body runs before any member is destroyed, so no request reaches a module
    // being torn down.
    paraServidor();
}

void HttpService::paraServidor() {
    // Sessions must not outlive the transport.
    datasnap_.encerraSessoes();
    listener_.stop();
}

} // namespace velmar
