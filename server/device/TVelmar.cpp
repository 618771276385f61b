// One plugged controller: builds its output reports, decodes its input reports, raises its events.
#include "TVelmar.h"

#include "ControllerProtocol.h"
#include "TControladorUSB.h"
#include "TThreadComandoPLC.h"
#include "base/TextEncoding.h"

#include <stdexcept>
#include <utility>

namespace velmar {

using namespace velmar::controller;

namespace {

constexpr std::size_t kMessageArea = 60;
constexpr const char* kOffline = "   KORVENHALL       OFFLINE";

} // namespace

TVelmar::TVelmar(TControladorUSB& controladorUsb) : controlador(controladorUsb), hid(controladorUsb.hid()) {
    threadComando = std::make_unique<TThreadComandoPLC>(*this);
    // Last, so reads are routed here only once the object is complete.
    controlador.registraPLC(this);
}

TVelmar::~TVelmar() {
    controlador.desregistraPLC(this);
    // The queue goes first: a timed text still running would otherwise put the default message
    // back over the offline text.
    threadComando.reset();
    Finalizar();
}

void TVelmar::InicializaPLC(const std::string& numSerie) {
    // The old binding is closed while numSerieSel still names the old controller, so the reset and
    // the offline text reach the controller being left, not the new one.
    if (conectado)
        Finalizar();
    estado.with([&](Estado& e) { e.numSerieSel = numSerie; });
    if (numSerie.empty())
        return;
    hid.setReadNotify(DevHandleSel(), true);
    conectado = true;
    reiniciaPLC();
    escreveTexto(kMsgPadraoInicial);
    ativaTeclado();
}

bool TVelmar::comando(int nRele, int releTempo, const std::string& texto, int textoTempo) {
    return threadComando->add(nRele, releTempo, texto, textoTempo);
}

void TVelmar::ativaTeclado() {
    if (conectado)
        envia(DevHandleSel(), keypadEnableReport());
}

void TVelmar::Finalizar() {
    if (!conectado)
        return;
    reiniciaPLC();
    escreveTexto(kOffline);
    hid.setReadNotify(DevHandleSel(), false);
}

HidHandle TVelmar::DevHandleSel() const {
    return controlador.obtemHandle(numSerieSel());
}

bool TVelmar::rele1() {
    return leRele(DevHandleSel(), 1);
}

bool TVelmar::rele2() {
    return leRele(DevHandleSel(), 2);
}

void TVelmar::setRele1(bool valor) {
    setRele(1, valor);
}

void TVelmar::setRele2(bool valor) {
    setRele(2, valor);
}

std::string TVelmar::MsgPadraoLinha1() const {
    return estado.with([](const Estado& e) { return e.fMsgPadraoLinha1; });
}

void TVelmar::setMsgPadraoLinha1(const std::string& texto) {
    estado.with([&](Estado& e) { e.fMsgPadraoLinha1 = texto; });
    escreveTexto(texto);
}

void TVelmar::setOnTeclaPressionada(TOnTeclaPressionada handler) {
    estado.with([&](Estado& e) { e.fOnTeclaPressionada = std::move(handler); });
}

void TVelmar::setOnTextoRecebido(TOnTextoRecebido handler) {
    estado.with([&](Estado& e) { e.fOnTextoRecebido = std::move(handler); });
}

void TVelmar::setOnsensorAcionado(TOnSensorAcionado handler) {
    estado.with([&](Estado& e) { e.fOnsensorAcionado = std::move(handler); });
}

std::string TVelmar::numSerieSel() const {
    return estado.with([](const Estado& e) { return e.numSerieSel; });
}

std::string TVelmar::bufferTeclas() const {
    return estado.with([](const Estado& e) { return e.bufferTeclas; });
}

void TVelmar::leEntrada() {
    CriticalSectionGuard leitura(sinalLeitura);
    HidReport report{};
    if (!hid.read(DevHandleSel(), report))
        return;
    const std::string serie = numSerieSel();

    if (report[kKeyByte] != 0) {
        const std::string tecla = text::latin1ToUtf8(std::string(1, static_cast<char>(report[kKeyByte])));
        trataTecla(tecla);
        const TOnTeclaPressionada handler =
            estado.with([](const Estado& e) { return e.fOnTeclaPressionada; });
        if (handler)
            handler(*this, tecla, serie);
    }

    // A sensor raises its event once per change from idle to triggered.
    struct Sensor {
        int numero;
        std::size_t byte;
        std::uint8_t livre;
        std::uint8_t acionado;
        std::atomic<bool>& armado;
    };
    for (Sensor s : {Sensor{1, kSensor1Byte, kSensor1Idle, kSensor1Triggered, sensor1NaoAcionado},
                     Sensor{2, kSensor2Byte, kSensor2Idle, kSensor2Triggered, sensor2NaoAcionado}}) {
        const std::uint8_t valor = report[s.byte];
        if (valor == s.livre) {
            s.armado = true;
        } else if (valor == s.acionado && s.armado) {
            s.armado = false;
            const TOnSensorAcionado handler =
                estado.with([](const Estado& e) { return e.fOnsensorAcionado; });
            if (handler)
                handler(*this, s.numero, serie);
        }
    }
}

void TVelmar::trataTecla(const std::string& tecla) {
    if (!conectado)
        return;
    if (tecla == "*") {
        estado.with([](Estado& e) { e.bufferTeclas.clear(); });
        if (fEchoTeclas)
            limpaLinha(4);
    } else if (tecla == "#") {
        if (fEchoTeclas)
            limpaLinha(4);
        auto [texto, handler] =
            estado.with([](const Estado& e) { return std::pair(e.bufferTeclas, e.fOnTextoRecebido); });
        if (handler)
            handler(*this, texto, numSerieSel());
        estado.with([](Estado& e) { e.bufferTeclas.clear(); });
    } else if (tecla.size() == 1 && tecla[0] >= '0' && tecla[0] <= '9') {
        const std::string eco = estado.with([&](Estado& e) {
            e.bufferTeclas += tecla;
            return fhabilitaSenha ? std::string(e.bufferTeclas.size(), '*') : e.bufferTeclas;
        });
        if (fEchoTeclas)
            escreveLinhaEco(eco);
    }
}

void TVelmar::pulsaRele(int nRele, int tempo) {
    if (nRele != 1 && nRele != 2)
        throw std::invalid_argument("Rele só pode ser 1 ou 2");
    if (DevHandleSel() == 0)
        return;
    if (leRele(DevHandleSel(), nRele))
        inverteRele(nRele);
    envia(DevHandleSel(), relayPulseReport(nRele, tempo));
}

void TVelmar::inverteRele(int nRele) {
    const HidHandle handle = DevHandleSel();
    if (handle != 0)
        envia(handle, relayToggleReport(nRele));
}

bool TVelmar::leRele(HidHandle handle, int nRele) {
    HidReport report{};
    if (handle == 0 || !hid.read(handle, report))
        return false;
    return nRele == 1 ? report[kRelay1StateByte] == kRelay1On : report[kRelay2StateByte] == kRelay2On;
}

void TVelmar::setRele(int nRele, bool valor) {
    // The handle is found before the relay lock is taken, so this lock is never held while waiting
    // for the enumerator's list lock (which the main loop holds during a read cycle).
    const HidHandle handle = DevHandleSel();
    CriticalSectionGuard lock(nRele == 1 ? sinalRele1 : sinalRele2);
    if (conectado && handle != 0 && valor != leRele(handle, nRele))
        envia(handle, relayToggleReport(nRele));
}

void TVelmar::reiniciaPLC() {
    if (!conectado)
        return;
    envia(DevHandleSel(), resetReport());
    estado.with([](Estado& e) { e.bufferTeclas.clear(); });
}

void TVelmar::escreveLinha(int linha, const std::string& texto) {
    std::string bytes = text::utf8ToLatin1(texto);
    if (bytes.size() < kLineWidth)
        bytes.resize(kLineWidth, ' ');
    // Looked up before the line lock for the same reason as in setRele.
    const HidHandle handle = DevHandleSel();
    CriticalSectionGuard lock(sinalEscreveLinha);
    envia(handle, lineWriteReport(linha, bytes));
}

void TVelmar::escreveLinhaEco(const std::string& texto) {
    escreveLinha(4, texto);
}

void TVelmar::limpaLinha(int linha) {
    escreveLinha(linha, std::string(kLineWidth, ' '));
}

void TVelmar::escreveTexto(const std::string& texto) {
    std::vector<char32_t> chars = text::codePoints(texto);
    chars.resize(kMessageArea, U' ');
    for (int linha = 1; linha <= 3; ++linha)
        limpaLinha(linha);
    for (int linha = 1; linha <= 3; ++linha) {
        const auto from = chars.begin() + (linha - 1) * static_cast<std::ptrdiff_t>(kLineWidth);
        escreveLinha(linha, text::toUtf8(std::vector<char32_t>(from, from + kLineWidth)));
    }
}

void TVelmar::envia(HidHandle handle, const HidReport& report) {
    // A controller that has gone has no handle; its reports are dropped without a word.
    if (handle != 0)
        hid.write(handle, report);
}

} // namespace velmar
