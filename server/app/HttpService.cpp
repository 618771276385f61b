// The main window's HTTP listener.
#include "HttpService.h"

#include "ProgramOptions.h"
#include "base/OperatorLog.h"
#include "config/DataFolder.h"
#include "device/TControladorUSB.h"
#include "http/ClientAddress.h"
#include "ui/MainWindowView.h"
#include "ui/TfrmPrincipal.h"

#include <cstdio>

namespace velmar {

namespace {

// The allowed-client rule of both ways in (empty list: everyone; a list that cannot be read: no one,
// and the file is read again so that a repaired one lets the clients back in).
bool permitido(TfrmPrincipal& janela, const std::string& address) {
    const std::optional<std::vector<std::string>> lista = janela.clientesAutorizados();
    if (!lista) {
        janela.releClientesIlegiveis();
        return false;
    }
    return clientePermitido(*lista, address);
}

std::filesystem::path programa() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

} // namespace

HttpService::HttpService(VelmarOperations& operacoes, TfrmPrincipal& janela, TControladorUSB& usb,
                         const std::filesystem::path& webFolder, std::size_t maxConexoesCliente)
    : chaves_(arquivoChaves(), ApiKeyFile::kRecheckRunning), guarda_([this](std::string_view chave) {
          const ApiKeyFile::Check check = chaves_.check(chave);
          return ApiKeyGuard::KeyResult{check.keysActive, check.name};
      }),
      datasnap_(operacoes,
                // DSServer1Connect: a new session only from a listed address.
                [&janela](const std::string& address) { return permitido(janela, address); }),
      // An installed web folder is read-only: the proxy then goes below the program folder.
      arquivos_(webFolder, programa(), std::filesystem::path(pastaPrograma()) / "web"),
      pagina_(webFolder, [&usb] { return usb.listaPLC(); }),
      modulo_(
          operacoes,
          // The allowed-client list guards the /metodos/ routes as well.
          [&janela](const std::string& address) { return permitido(janela, address); },
          [this](const WebRequest& request) { return pagina_.produz(request); }),
      listener_([this](const WebRequest& request) { return modulo_.handle(request); },
                HttpListener::Opcoes{
                    maxConexoesCliente,
                    [this](const WebRequest& request) { return modulo_.operacaoQueAguarda(request); },
                    [this](const WebRequest& request, const Operation& op) {
                        return modulo_.ocupado(request, op);
                    }}) {
    modulo_.defineServicos(&datasnap_, &arquivos_);
    modulo_.defineGuarda(&guarda_);
}

std::string HttpService::arquivoChaves() {
    return pastaPrograma() + "chaves.txt";
}

std::filesystem::path HttpService::pastaWeb() {
    const std::filesystem::path pasta = programa().parent_path();
    const std::filesystem::path local = pasta / "web";
    const std::filesystem::path instalada = (pasta / VELMAR_WEB_DIR_REL).lexically_normal();
    std::error_code ec;
    if (!std::filesystem::is_directory(local, ec) && std::filesystem::is_directory(instalada, ec))
        return instalada;
    return local;
}

bool HttpService::iniciaServidor(const std::string& portaTexto, MainWindowView& view, bool zeroEscolheLivre) {
    if (listener_.isActive())
        return true;
    int port = -1;
    try {
        std::size_t used = 0;
        port = std::stoi(portaTexto, &used);
        if (used != portaTexto.size() || port < (zeroEscolheLivre ? 0 : 1) || port > 65535)
            port = -1;
    } catch (const std::exception&) {
        port = -1;
    }
    std::string titulo, texto, error;
    if (port < 0) {
        titulo = "PORTA INVÁLIDA!";
        texto = "a porta " + portaTexto + " não é um número de porta (1 a 65535)!";
        error = "'" + portaTexto + "' is not a valid port";
        // The listener never saw this text: the log hears of it here.
        escreveLogCru(error);
    } else {
        bool portInUse = false;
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
    view.balloon(titulo, texto);
    std::fprintf(stderr, "%s %s\n%s\n", titulo.c_str(), texto.c_str(), error.c_str());
    return false;
}

HttpService::~HttpService() {
    paraServidor();
}

void HttpService::paraServidor() {
    // Sessions must not outlive the transport.
    datasnap_.encerraSessoes();
    listener_.stop();
}

} // namespace velmar
