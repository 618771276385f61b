// The main window as a model.
#include "TfrmPrincipal.h"

#include "MainWindowView.h"
#include "base/MainLoop.h"
#include "base/OperatorLog.h"
#include "base/ResultWords.h"
#include "base/TextRules.h"
#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "coordination/UrlCheck.h"
#include "device/TControladorUSB.h"
#include "device/TVelmar.h"
#include "ui/LogMemo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace velmar {

namespace {

// Runs fn on the loop thread and waits; a loop that has stopped runs nothing.
template <typename Fn>
auto naJanela(MainLoop& loop, Fn&& fn) -> decltype(fn()) {
    // result must be default-constructible; the loop thread writes it through the reference while
    // this thread waits in invoke. A false return means the loop ran nothing, and it surfaces as
    // an exception that atualizaIni and atualizaLinkProcessamento turn into kErroDesconhecido.
    decltype(fn()) result{};
    if (!loop.invoke([&] { result = fn(); }))
        throw std::runtime_error("a janela principal foi encerrada");
    return result;
}

// Lida: list filled; Ausente: no file at the path; Ilegivel: erro says why, and the caller then
// refuses every client.
enum class LeituraClientes { Lida, Ausente, Ilegivel };

// One client address a line (CR LF or LF); trailing empty lines are no clients.
LeituraClientes leListaClientes(const std::string& caminho, std::vector<std::string>& lista,
                                std::string& erro) {
    std::error_code ec;
    // The error_code overload does not throw; a missing path comes back as not_found, which is
    // tested before ec so that absence is not reported as an error.
    const std::filesystem::file_status estado = std::filesystem::status(caminho, ec);
    if (estado.type() == std::filesystem::file_type::not_found)
        return LeituraClientes::Ausente;
    if (ec) {
        erro = ec.message();
        return LeituraClientes::Ilegivel;
    }
    // A directory or other non-regular entry at the path counts as unreadable, not absent, so the
    // deny-all rule applies.
    if (!std::filesystem::is_regular_file(estado)) {
        erro = "nao e um arquivo";
        return LeituraClientes::Ilegivel;
    }
    std::ifstream in(caminho, std::ios::binary);
    if (!in) {
        // errno is copied at once so no later call can overwrite it before it is tested and
        // described.
        const int codigo = errno;
        if (codigo == ENOENT) // removed in between
            return LeituraClientes::Ausente;
        erro = std::strerror(codigo);
        return LeituraClientes::Ilegivel;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Strips the CR of a CR LF ending, e.g. "abc\r\n" gives "abc"; LF-only lines are kept as
        // read.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines inside the list stay as entries; only trailing ones are dropped below, e.g.
        // "a\n\nb\n\n" gives {"a", "", "b"}.
        lista.push_back(line);
    }
    // End of file sets only eof and fail, so only bad() counts as a read failure.
    if (in.bad()) {
        erro = "erro de leitura";
        return LeituraClientes::Ilegivel;
    }
    while (!lista.empty() && lista.back().empty())
        lista.pop_back();
    return LeituraClientes::Lida;
}

// Both shown in a warning and returned by btnSalvarClick, so the caller also learns why nothing
// was saved.
constexpr const char* kSenhaCurta =
    "A senha CONFIGURAÇÃO deve conter 0 caracteres (desativado) ou mínimo de 5 caracters (ativado)";

} // namespace

// memo may be null (btnLimparClick checks it); the other references must outlive the model.
TfrmPrincipal::TfrmPrincipal(MainLoop& loop, MainWindowView& view, TConfigIni& config, TPLCCtrl& plc,
                             TControladorUSB& usb, LogMemo* memo)
    : loop_(loop), view_(view), config_(config), plc_(plc), usb_(usb), memo_(memo) {}

// Copies the fields that encaminhamento() and clientesAutorizados() serve into copia_; after
// changing any of these controls call it, or those readers keep the old values.
void TfrmPrincipal::sincronizaEncaminhamento() {
    copia_.with([&](Copia& c) {
        c.encaminhamento.urlProcessamento = controles_.edtprocessamento;
        c.encaminhamento.urlBMP = controles_.edtUrlBMP;
        c.encaminhamento.post = controles_.rbPost;
        c.encaminhamento.proxy = controles_.ckProxy;
        c.clientes = controles_.ListBoxClientes;
    });
}

// Returns a copy taken inside with(), so the forwarding paths read copia_ and never controles_.
TfrmPrincipal::Encaminhamento TfrmPrincipal::encaminhamento() const {
    return copia_.with([](const Copia& c) { return c.encaminhamento; });
}

// nullopt while the file is unreadable, telling the caller to refuse everyone; an empty vector is
// a list read with no entries, which lets everyone in.
std::optional<std::vector<std::string>> TfrmPrincipal::clientesAutorizados() const {
    return copia_.with([](const Copia& c) {
        return c.clientesIlegiveis ? std::nullopt : std::optional<std::vector<std::string>>(c.clientes);
    });
}

void TfrmPrincipal::releClientesIlegiveis() {
    // exchange merges requests: while one reload is posted and has not yet run, further calls
    // return at once.
    if (releituraPedida_.exchange(true))
        return;
    loop_.post([this] {
        // Cleared before the reload, on the loop thread, so a request arriving during it posts a
        // fresh one.
        releituraPedida_ = false;
        // The file may have become readable meanwhile through carregaConfig; then there is nothing
        // to do.
        if (!copia_.with([](const Copia& c) { return c.clientesIlegiveis; }))
            return;
        carregaClientes();
        view_.modelChanged();
    });
}

// Fills controles_ from the ini, discarding every unsaved edit, then refreshes the shared copy and
// the view.
void TfrmPrincipal::carregaConfig() {
    TConfigIni& cfg = config_;
    // The password box always starts empty; only a typed password sets senhaEditada and gets
    // saved.
    controles_.edtSenhaConfig.clear();
    controles_.senhaEditada = false;
    controles_.edtprocessamento = cfg.urlProcessamento();
    controles_.edtUrlBMP = cfg.urlBMP();
    controles_.edtPortaTCP = cfg.PortaTCP();
    const bool proxy = cfg.usarProxy();
    // ckProxyClick runs only on a change, so its link update and its write back to the ini do not
    // repeat on every load.
    if (proxy != controles_.ckProxy) {
        controles_.ckProxy = proxy;
        ckProxyClick(proxy);
    }
    // Clamped to -1..2 there, and a changed index is also written back to the ini.
    setRgCacheItemIndex(cfg.CacheTipo());
    controles_.rbPost = cfg.usarPost();
    carregaClientes();
    sincronizaEncaminhamento();
    view_.modelChanged();
}

// ListBoxClientes changes only on a successful read; eraIlegivel makes each state change log once
// instead of on every reload.
void TfrmPrincipal::carregaClientes() {
    const std::string caminho = pastaDados() + "lstClientes.txt";
    std::vector<std::string> lista;
    std::string erro;
    const bool eraIlegivel = copia_.with([](const Copia& c) { return c.clientesIlegiveis; });
    switch (leListaClientes(caminho, lista, erro)) {
    case LeituraClientes::Ausente:
        // A file that went away leaves the last list read in force (an empty one would let everyone in).
        if (eraIlegivel) {
            escreveLog("lstClientes.txt removido: vale a ultima lista lida (" +
                       std::to_string(controles_.ListBoxClientes.size()) + " cliente(s))");
            copia_.with([](Copia& c) { c.clientesIlegiveis = false; });
        }
        return;
    case LeituraClientes::Ilegivel:
        // An empty list means everyone: a list that cannot be read must mean no one.
        if (!eraIlegivel)
            escreveLog("lstClientes.txt nao pode ser lido (" + erro +
                       "): todos os clientes serao recusados ate que possa ser lido");
        copia_.with([](Copia& c) { c.clientesIlegiveis = true; });
        return;
    case LeituraClientes::Lida:
        break;
    }
    // Logged only on recovery from an unreadable file.
    if (eraIlegivel)
        escreveLog("lstClientes.txt lido de novo: " + std::to_string(lista.size()) + " cliente(s)");
    controles_.ListBoxClientes = std::move(lista);
    copia_.with([](Copia& c) { c.clientesIlegiveis = false; });
    // Publishes the new list to the readers of copia_.
    sincronizaEncaminhamento();
}

void TfrmPrincipal::audita(const std::string& operacao,
                           std::vector<std::pair<std::string, std::string>> argumentos) {
    // Without auditoria_ nothing is recorded; every entry is marked as made from the window with
    // result kOk.
    if (!auditoria_)
        return;
    AuditEntry entry;
    entry.via = "janela";
    entry.operacao = operacao;
    entry.argumentos = std::move(argumentos);
    entry.resultado = resultado::kOk;
    auditoria_->registra(entry);
}

void TfrmPrincipal::salvaConfig() {
    TConfigIni& cfg = config_;
    // The audit is recorded before the writes and shows the edited values; the password appears
    // only as *** or -, never in clear.
    audita("salvaConfig", {{"URL_PROCESSAMENTO", textoParaLog(controles_.edtprocessamento)},
                           {"URL_BMP", textoParaLog(controles_.edtUrlBMP)},
                           {"PORTA_TCP", textoParaLog(controles_.edtPortaTCP)},
                           {"USAR_PROXY", controles_.ckProxy ? "1" : "0"},
                           {"CACHE", std::to_string(controles_.rgCacheItemIndex)},
                           {"USAR_METODO_POST", controles_.rbPost ? "1" : "0"},
                           {"SENHA_CONFIG", controles_.senhaEditada ? "***" : "-"}});
    // The password is written only when typed, and the box is emptied afterwards so a second save
    // does not rewrite it.
    if (controles_.senhaEditada) {
        cfg.setSenhaConfig(controles_.edtSenhaConfig);
        controles_.edtSenhaConfig.clear();
        controles_.senhaEditada = false;
    }
    cfg.setUrlProcessamento(controles_.edtprocessamento);
    cfg.setUrlBMP(controles_.edtUrlBMP);
    cfg.setPortaTCP(controles_.edtPortaTCP);
    cfg.setUsarProxy(controles_.ckProxy);
    cfg.setCacheTipo(controles_.rgCacheItemIndex);
    cfg.setUsarPost(controles_.rbPost);
    // After the ini writes, the shared copy and the link state follow the saved values.
    sincronizaEncaminhamento();
    defineUsoProxy(controles_.ckProxy);
}

void TfrmPrincipal::defineUsoProxy(bool usar) {
    // With no handler, turning the proxy off resets the tray state through mostraIconeOK; turning
    // it on does nothing.
    if (onUsoProxy_)
        onUsoProxy_(usar);
    else if (!usar)
        mostraIconeOK(); // no central link in this program: "not in use" shows as the idle state
}

void TfrmPrincipal::ckProxyClick(bool checked) {
    controles_.ckProxy = checked;
    sincronizaEncaminhamento();
    defineUsoProxy(checked);
    // Written to the ini at once, unlike the other fields, which wait for salvaConfig.
    config_.setUsarProxy(checked);
}

void TfrmPrincipal::setRgCacheItemIndex(int index) {
    // The group holds -1 (nothing selected) to 2: larger selects the last item, smaller selects none.
    const int limited = std::clamp(index, -1, 2);
    // An unchanged value writes nothing.
    if (limited == controles_.rgCacheItemIndex)
        return;
    controles_.rgCacheItemIndex = limited;
    // -1 is kept in the model but never written to the ini.
    if (limited >= 0)
        rgCacheClick();
}

void TfrmPrincipal::rgCacheClick() {
    config_.setCacheTipo(controles_.rgCacheItemIndex);
}

std::string TfrmPrincipal::btnSalvarClick() {
    const std::size_t length = controles_.edtSenhaConfig.size();
    // An edited password must be empty (which turns the check off) or at least kMinSenhaConfig
    // long; a shorter one saves nothing and leaves the window open. An empty return means saved.
    if (controles_.senhaEditada && length >= 1 && length < TConfigIni::kMinSenhaConfig) {
        view_.warn(kSenhaCurta);
        return kSenhaCurta;
    }
    salvaConfig();
    view_.hide();
    return {};
}

void TfrmPrincipal::btnCancelarClick() {
    // Cancel reloads from the ini, throwing away every unsaved edit, including a typed password.
    carregaConfig();
    view_.hide();
}

void TfrmPrincipal::Abrir1Click() {
    // An already visible window is raised without asking for the password again.
    if (view_.isVisible()) {
        view_.bringToFront();
        return;
    }
    if (!config_.temSenhaConfig()) {
        view_.show();
        return;
    }
    const auto typed = view_.askPassword(
        "Para acessar as configurações é necessário digitar a senha de acesso", "Senha Config");
    // A cancelled dialog gives nullopt and is answered like a wrong password.
    if (typed && config_.confereSenhaConfig(*typed))
        view_.show();
    else
        view_.warn("Senha incorreta, acesso negado");
}

void TfrmPrincipal::btnLimparClick() {
    if (memo_ != nullptr)
        memo_->clear();
    // The view is told even when there is no memo.
    view_.modelChanged();
}

void TfrmPrincipal::btnSimulaTecladoEnviarClick() {
    // Sends the test text as a keyboard device with a fixed serial number; the URL is the edit
    // box's, possibly unsaved, but the POST choice comes from the ini.
    plc_.comunicaCliente(controles_.edtprocessamento, controles_.edtSimulaTeclado, "0000000001", "teclado",
                         config_.usarPost());
}

void TfrmPrincipal::ButtonOpenBrowserClick(const std::function<void()>& iniciaServidor) {
    // The listener is started first so the page the browser opens can be served.
    iniciaServidor();
    view_.openBrowser("http://localhost:" + controles_.edtPortaTCP);
}

void TfrmPrincipal::textoRecebido(const std::string& texto, const std::string& NumeroSerie,
                                  const std::string& dispositivo) {
    // Logged as device-serial> text, e.g. "finger-123> abc"; the URL and method come from the
    // shared copy, not from controles_.
    escreveLog(dispositivo + "-" + NumeroSerie + "> " + texto);
    const Encaminhamento e = encaminhamento();
    plc_.comunicaCliente(e.urlProcessamento, texto, NumeroSerie, dispositivo, e.post);
}

void TfrmPrincipal::textoRecebidoPLC(const std::string& texto, const std::string& NumeroSerie) {
    // Keypad text from a PLC is forwarded with the device kind "teclado", not "plc".
    textoRecebido(texto, NumeroSerie, "teclado");
}

void TfrmPrincipal::sensorAcionado(int nSensor, const std::string& NumeroSerie) {
    escreveLog("plc-" + NumeroSerie + "> Sensor acionado: " + std::to_string(nSensor));
    const Encaminhamento e = encaminhamento();
    // Sensor n goes out as the text "sensorN", e.g. sensor 3 as "sensor3", with device kind "plc".
    plc_.comunicaCliente(e.urlProcessamento, "sensor" + std::to_string(nSensor), NumeroSerie, "plc", e.post);
}

void TfrmPrincipal::BMPRecebido(const std::string& BMP, const std::string& NumeroSerie,
                                const std::string& dispositivo) {
    const Encaminhamento e = encaminhamento();
    // With no BMP URL images are dropped without even a log line.
    if (e.urlBMP.empty())
        return;
    escreveLog(dispositivo + "-" + NumeroSerie + "> BMP");
    plc_.comunicaCliente(e.urlBMP, BMP, NumeroSerie, dispositivo, e.post, false);
}

void TfrmPrincipal::ligaEventosUSB() {
    // Plug events reach the model only after these handlers are set.
    usb_.setOnPLCConectada([this](TControladorUSB&, const std::string& ns) { plcConectada(ns); });
    usb_.setOnPLCDesconectada([this](TControladorUSB&, const std::string& ns) { plcDesconectada(ns); });
}

void TfrmPrincipal::plcConectada(const std::string& NumeroSerie) {
    // A serial number already known only redraws, so a repeated plug event creates nothing.
    if (!plc_.existe(NumeroSerie)) {
        // The device gets its handlers and echo before add makes it known to others.
        auto plc = std::make_unique<TVelmar>(usb_);
        plc->InicializaPLC(NumeroSerie);
        plc->setEchoTeclas(true);
        plc->setOnTextoRecebido([this](TVelmar&, const std::string& texto, const std::string& ns) {
            textoRecebidoPLC(texto, ns);
        });
        plc->setOnsensorAcionado([this](TVelmar&, int n, const std::string& ns) { sensorAcionado(n, ns); });
        // A reference kept because plc is moved below; it is valid only while plc_ keeps the
        // object.
        TVelmar& device = *plc;
        // Taken meanwhile by another plug event: the first object stays and ours is dropped.
        if (auto sobra = plc_.add(NumeroSerie, std::move(plc))) {
            atualizalistViewDispositivos();
            return;
        }
        if (!existeDispositivo(NumeroSerie))
            adicionaDispositivo(TDispositivo::cria(NumeroSerie, "plc"));
        // TEXTO_PADRAO is read from the ini section named by the serial number; an empty value
        // falls back to the fixed prompt.
        std::string padrao = config_.ler(NumeroSerie, "TEXTO_PADRAO");
        if (padrao.empty())
            padrao = "DIGITE SUA SENHA";
        device.setMsgPadraoLinha1(padrao);
    }
    atualizalistViewDispositivos();
}

void TfrmPrincipal::plcDesconectada(const std::string& NumeroSerie) {
    plc_.remove(NumeroSerie);
    // removeDispositivo finds nothing for a serial number that was never listed.
    removeDispositivo(NumeroSerie);
    atualizalistViewDispositivos();
}

void TfrmPrincipal::mostraIconeOK() {
    // Image 0 here, 1 in mostraIconeErro.
    estadoLink_.imagemBandeja = 0;
    estadoLink_.lbStatusProxy.clear();
    // With the proxy off the state is only reset: no balloon, no green status.
    if (controles_.ckProxy) {
        view_.balloon("Conectado!", "Conectado ao servidor korvenhall");
        estadoLink_.lbStatusProxy = "Conectado ao servidor: " + config_.servidorPxy();
        estadoLink_.statusVerde = true;
        estadoLink_.TimerPxyVivo = true;
    }
    view_.modelChanged();
}

void TfrmPrincipal::mostraIconeErro() {
    estadoLink_.imagemBandeja = 1;
    view_.balloon("Sem conexão", "Não foi possível conectar ao servidor korvenhall!\r\nVerifique a internet. "
                                 "próxima tentativa em alguns segundos");
    estadoLink_.lbStatusProxy = "Não conectado ao servidor korvenhall";
    estadoLink_.statusVerde = false;
    estadoLink_.TimerPxyVivo = false;
    view_.modelChanged();
}

void TfrmPrincipal::defineEstadoMqtt(EstadoMqtt e) {
    estadoMqtt_ = e;
    // The store does not wait for the loop; only the redraw is posted to it.
    loop_.post([this] { view_.modelChanged(); });
}

std::string TfrmPrincipal::textoEstadoMqtt() const {
    // Desligado gives an empty text, so nothing is shown while the bridge is switched off.
    switch (estadoMqtt_.load()) {
    case EstadoMqtt::Conectado:
        return "MQTT conectado";
    case EstadoMqtt::Desconectado:
        return "MQTT desconectado";
    case EstadoMqtt::Desligado:
        break;
    }
    return {};
}

std::vector<TDispositivo> TfrmPrincipal::lstDispositivos() const {
    // A copy, so callers iterate without touching the shared list.
    return dispositivos_.copy();
}

void TfrmPrincipal::adicionaDispositivo(const TDispositivo& d) {
    dispositivos_.with([&](std::vector<TDispositivo>& lista) {
        // Duplicates by serial number are ignored and the first entry's kind stays.
        const bool present =
            std::any_of(lista.begin(), lista.end(), [&](const TDispositivo& x) { return x.ns == d.ns; });
        if (!present)
            lista.push_back(d);
    });
}

void TfrmPrincipal::removeDispositivo(const std::string& ns) {
    dispositivos_.with([&](std::vector<TDispositivo>& lista) {
        std::erase_if(lista, [&](const TDispositivo& x) { return x.ns == ns; });
    });
}

void TfrmPrincipal::atualizalistViewDispositivos() {
    view_.modelChanged();
}

bool TfrmPrincipal::existeDispositivo(const std::string& ns) {
    return dispositivos_.with([&](const std::vector<TDispositivo>& lista) {
        return std::any_of(lista.begin(), lista.end(), [&](const TDispositivo& x) { return x.ns == ns; });
    });
}

bool TfrmPrincipal::usaServidorCentral() {
    // Reads the copy, so it follows the last synced checkbox even before salvaConfig.
    return encaminhamento().proxy;
}

std::string TfrmPrincipal::buscaIni(const std::string& secaoIn, const std::string& identificadorIn) {
    // Inputs are trimmed and the checks run in order, so the first failing one names the error,
    // e.g. a blank section gives "secao invalida" even when the identifier is blank too.
    const std::string secao(text::trim(secaoIn));
    const std::string identificador(text::trim(identificadorIn));
    if (secao.empty())
        return "secao invalida";
    if (identificador.empty())
        return "identificador invalido";
    TConfigIni& cfg = config_;
    if (!cfg.secaoExiste(secao))
        return "secao nao existe";
    if (!cfg.identificadorExiste(secao, identificador))
        return "ident nao existe";
    // Not even the hash leaves the machine: it could be attacked offline.
    if (TConfigIni::chaveSenhaConfig(secao, identificador))
        return {};
    return cfg.ler(secao, identificador);
}

std::string TfrmPrincipal::atualizaIni(const std::string& secaoIn, const std::string& identificadorIn,
                                       const std::string& valorIn) {
    const std::string secao(text::trim(secaoIn));
    const std::string identificador(text::trim(identificadorIn));
    const std::string valor(text::trim(valorIn));
    if (secao.empty())
        return "secao invalida";
    if (identificador.empty())
        return "identificador invalido";
    // An empty MQTT URL is how the bridge is switched off; every other setting needs a value.
    if (valor.empty() && !(text::equalsNoCase(secao, "MQTT") && text::equalsNoCase(identificador, "URL")))
        return resultado::kValorInvalido;
    TConfigIni& cfg = config_;
    if (!cfg.secaoExiste(secao))
        return "secao nao existe";
    if (!cfg.identificadorExiste(secao, identificador))
        return "ident nao existe";
    // The ini is written before the window model; a failed write returns its own result and
    // changes nothing more.
    const std::string escrito = cfg.escrever(secao, identificador, valor);
    if (escrito != resultado::kOk)
        return escrito;
    // Told of every section written, not only CONFIG.
    if (onIniAlterado_)
        onIniAlterado_(secao);
    // Only CONFIG keys are mirrored into the window, and this comparison is case-sensitive, unlike
    // the MQTT test above.
    if (secao != "CONFIG")
        return resultado::kOk;
    try {
        if (identificador == "CACHE") {
            int index = 0;
            // The ini already holds the text even when it is no integer; only the window update is
            // refused.
            if (!leInteiro(valor, index))
                return resultado::kValorInteiroInvalido;
            return naJanela(loop_, [&] {
                setRgCacheItemIndex(index);
                view_.modelChanged();
                return std::string(resultado::kOk);
            });
        }
        if (identificador == "COMANDO_TECLADO")
            return atualizaLinkProcessamento(valor);
        if (identificador == "USAR_METODO_POST")
            return naJanela(loop_, [&] {
                // Any value but "0" turns POST on, e.g. "1" or "no".
                controles_.rbPost = valor != "0";
                sincronizaEncaminhamento();
                view_.modelChanged();
                return std::string(resultado::kOk);
            });
    } catch (const std::exception&) {
        // Catches the exception naJanela throws when the loop ran nothing.
        return resultado::kErroDesconhecido;
    }
    // Other CONFIG keys change only the ini.
    return resultado::kOk;
}

std::string TfrmPrincipal::atualizaLinkProcessamento(const std::string& linkIn) {
    const std::string link(text::trim(linkIn));
    // The check blocks for its time-outs: on the caller's thread, never on the loop.
    if (link.empty() || !verificaURL(link))
        return "URL INVALIDA";
    try {
        return naJanela(loop_, [&] {
            controles_.edtprocessamento = link;
            // salvaConfig writes every window field to the ini, not only the URL, and records an
            // audit entry as from the window.
            salvaConfig();
            view_.modelChanged();
            return std::string(resultado::kOk);
        });
    } catch (const std::exception&) {
        return resultado::kErroDesconhecido;
    }
}

} // namespace velmar
