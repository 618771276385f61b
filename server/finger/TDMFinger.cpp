// The fingerprint module: live enrolment, import, deletion, and the driver's four events.
#include "TDMFinger.h"

#include "TFingerFutronic.h"
#include "TFingerFuttronicIdentificadorLocal.h"
#include "TFingerGriaule.h"
#include "TFingerGriauleIdentificadorLocal.h"
#include "TGrFingerXCtrlBiblioteca.h"
#include "TemplateTexto.h"
#include "base/OperatorLog.h"
#include "base/TextRules.h"
#include "config/DataFolder.h"

#include <algorithm>
#include <chrono>

namespace velmar {

namespace {

// Returned whenever the module is unavailable or closing, when an operation throws, and when an
// imported template cannot be read.
constexpr const char* kErroDesconhecido = "ERRO DESCONHECIDO";
// A controller serial equal to this turns off the controller dialogue of an enrolment: no prompt,
// result or timeout text is sent.
constexpr const char* kSemPlc = "SEM_PLC";

// Makes sure the program folder exists (the module reads and writes no setting of its own).
void lerIni() {
    std::string erro;
    criaPasta(pastaPrograma(), erro);
}

} // namespace

// The driver's events are bound before inicializa is called, so readers the driver finds during
// inicializa already reach SensorPlugado and the other handlers. Enrolment is set to one sample
// when the driver can switch capture modes, and the matcher's strictness is set before any capture
// arrives.
TDMFinger::TDMFinger(FingerHost& host, std::unique_ptr<TFingerComum> leitor,
                     std::unique_ptr<TFingerIdentificadorComum> identificador, bool disponivel)
    : host_(host), FingerLeitor_(std::move(leitor)), FingerIdentificador_(std::move(identificador)),
      disponivel_(disponivel) {
    if (ReaderCaptureMode* modo = FingerLeitor_->captureMode())
        modo->SetaNumDigitaisCadastro(1);
    FingerIdentificador_->SetarRigidezIdentificacao(199);
    FingerLeitor_->FOnSensorPlug = [this](TFingerComum&, TSensorEscopo& s) { SensorPlugado(s); };
    FingerLeitor_->FOnSensorUnPlug = [this](TFingerComum&, const std::string& id) { SensorDesplugado(id); };
    FingerLeitor_->FOnImagemCapturada = [this](TFingerComum&, const std::string& id, int, TSensorEscopo& s) {
        ImagemCapturada(id, s);
    };
    FingerLeitor_->fOnMsg = [this](TFingerComum&, const std::string& id, const std::string& msg) {
        FingerMsg(id, msg);
    };
    FingerLeitor_->FOnToqueCadastro = [this](TFingerComum&, const std::string& id) { ToqueCadastro(id); };
    FingerLeitor_->inicializa();
}

std::unique_ptr<TDMFinger> TDMFinger::criaFutronic(FingerHost& host, MainLoop& loop,
                                                   std::shared_ptr<BibliotecaAlgoritmo> algoritmo,
                                                   std::shared_ptr<BibliotecaScanner> scanner,
                                                   bool monitorUsb, TDM* DM2) {
    // Availability comes from the matcher's own check of the algorithm library, not from whether
    // the pointers are null.
    auto leitor = std::make_unique<TFingerFutronic>(loop, algoritmo, scanner, monitorUsb);
    auto identificador = std::make_unique<TFingerFuttronicIdentificadorLocal>(algoritmo, 0, DM2);
    const bool disponivel = identificador->disponivel();
    return std::make_unique<TDMFinger>(host, std::move(leitor), std::move(identificador), disponivel);
}

std::unique_ptr<TDMFinger> TDMFinger::criaGriaule(FingerHost& host, MainLoop& loop,
                                                  std::shared_ptr<BibliotecaControle> controle,
                                                  std::function<void(const std::string&)> caixaMensagem,
                                                  TDM* DM2) {
    const bool disponivel = controle != nullptr;
    // The driver and the matcher share this one control object, so both work over the same library
    // connection.
    auto ctrl = std::make_shared<TGrFingerXCtrlBiblioteca>(loop, std::move(controle));
    auto leitor = std::make_unique<TFingerGriaule>(ctrl, std::move(caixaMensagem));
    auto identificador = std::make_unique<TFingerGriauleIdentificadorLocal>(ctrl, DM2);
    return std::make_unique<TDMFinger>(host, std::move(leitor), std::move(identificador), disponivel);
}

void TDMFinger::encerra() {
    // The flag is set before the event, so the woken enrolment loop sees encerrando and leaves
    // with "TIME OUT" instead of waiting out its deadline.
    estado_.with([](Estado& e) { e.encerrando = true; });
    evento_cadastro_terminou.set();
}

TDMFinger::~TDMFinger() {
    encerra();
    // Waits until every call admitted by entra has left through sai, since those calls use the
    // driver and the matcher freed below.
    estado_.wait([](const Estado& e) { return e.emCurso == 0; }, [](Estado&) {});
    // The driver goes first: its capture thread stops, so no handler can reach the matcher after
    // the matcher is freed.
    FingerLeitor_.reset();
    FingerIdentificador_.reset();
}

bool TDMFinger::entra() {
    // Admission and counting happen under the same lock that encerra uses, so no call can slip in
    // after the destructor has begun waiting.
    return estado_.with([](Estado& e) {
        if (e.encerrando)
            return false;
        ++e.emCurso;
        return true;
    });
}

void TDMFinger::sai() {
    estado_.with([](Estado& e) { --e.emCurso; });
}

std::string TDMFinger::numeroSeriePadrao() {
    return estado_.read([](const Estado& e) {
        // The first reader still plugged, in plug order; empty when none is plugged or the module
        // is closing.
        return e.encerrando || e.leitores.empty() ? std::string() : e.leitores.front();
    });
}

std::size_t TDMFinger::leitoresConectados() {
    return estado_.read([](const Estado& e) { return e.leitores.size(); });
}

bool TDMFinger::temLeitor(const std::string& ns) {
    return estado_.read([&](const Estado& e) {
        // The comparison ignores case, while SensorDesplugado and ImagemCapturada compare ids
        // exactly.
        return std::any_of(e.leitores.begin(), e.leitores.end(),
                           [&](const std::string& id) { return text::equalsNoCase(id, ns); });
    });
}

void TDMFinger::mudaOperacao(const std::string& idSensor, int operacao) {
    if (ReaderCaptureMode* modo = FingerLeitor_->captureMode())
        modo->mudaOperacao(idSensor, operacao);
}

template <typename F>
std::string TDMFinger::chamada(F&& f) {
    if (!disponivel_ || !entra())
        return kErroDesconhecido;
    // sai runs when f returns or throws, so the destructor's count always goes back down.
    struct Saida {
        TDMFinger& m;
        ~Saida() { m.sai(); }
    } saida{*this};
    return f();
}

std::string TDMFinger::cadastraDigital(const std::string& nsFinger, const std::string& nsPLC,
                                       const std::string& usuario, int idxDedo) {
    return chamada([&]() -> std::string {
        // Enrolments run one at a time; a second request blocks here until the first ends.
        // encerrando is checked again after the lock is taken, because encerra may have run while
        // this call was waiting for it.
        std::lock_guard cadastramento(sinalCadastramento);
        if (estado_.read([](const Estado& e) { return e.encerrando; }))
            return kErroDesconhecido;
        return cadastraDigitalTravado(nsFinger, nsPLC, usuario, idxDedo);
    });
}

std::string TDMFinger::cadastraDigitalTravado(const std::string& nsFingerPedido,
                                              const std::string& nsPLCPedido, const std::string& usuario,
                                              int idxDedo) {
    // Empty arguments fall back to the host's default controller and to the first plugged reader.
    const std::string nsPLC = nsPLCPedido.empty() ? host_.NumSeriePLCPadrao() : nsPLCPedido;
    const std::string nsFinger = nsFingerPedido.empty() ? numeroSeriePadrao() : nsFingerPedido;
    if (nsFinger.empty() || !temLeitor(nsFinger))
        return "NUMERO DE SERIE NAO ENCONTRADO";
    if (FingerIdentificador_->FingerExite(usuario, idxDedo))
        return "DIGITAL JA CADASTRADA";
    // Cleared before the wait begins, so a capture handled at once is not lost.
    evento_cadastro_terminou.reset();
    // The reader switches to enrolment captures before the state says Aguardando, so the next
    // capture it raises is an enrolment capture.
    mudaOperacao(nsFinger, 0);
    estado_.with([&](Estado& e) {
        e.cadastro = EstadoCadastro::Aguardando;
        e.codigoCadastro = usuario;
        e.idxDedoCadastro = idxDedo;
        e.idSensorCadastro = nsFinger;
        e.digitalCadastrada.clear();
    });
    const bool comPlc = nsPLC != kSemPlc;
    if (comPlc)
        host_.comando(nsPLC, 0, 0, "COLOQUE O DEDO", 0);
    // The deadline is set after the controller prompt, so the time spent sending the prompt does
    // not shorten the 5 s.
    estado_.with([](Estado& e) {
        e.prazoCadastro = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaCadastroMs);
    });
    // Only drivers whose library enrols by itself get this call; other drivers just capture in
    // enrolment mode.
    if (ReaderEnrolment* cadastro = FingerLeitor_->enrolment())
        cadastro->iniciaCadastro(nsFinger, usuario, idxDedo);
    bool tratado = false;
    std::string resultado;
    // The first wait is the full 5000 ms, and every later pass polls every 100 ms unless a
    // deadline is pending. For example, a touch at 4 s moves the deadline to 9 s; the wake at 5 s
    // then waits the remaining 4000 ms. Tratado yields the result; Falhou, a passed deadline or a
    // closing module take the timeout path.
    for (std::chrono::milliseconds espera(kEsperaCadastroMs);;) {
        const bool sinalizado = evento_cadastro_terminou.wait(espera);
        const bool terminou = estado_.with([&](Estado& e) {
            // Being handled on the main loop right now: its answer comes in a moment (unless the program
            // closes, and then the main loop is not running it).
            espera = std::chrono::milliseconds(100);
            if (e.cadastro == EstadoCadastro::Tratando && !e.encerrando)
                return false;
            if (e.cadastro == EstadoCadastro::Aguardando && sinalizado && !e.encerrando)
                return false;
            // A touch of a multi-touch enrolment moved the end of the wait.
            const auto agora = std::chrono::steady_clock::now();
            if (e.cadastro == EstadoCadastro::Aguardando && !e.encerrando && agora < e.prazoCadastro) {
                espera = std::chrono::ceil<std::chrono::milliseconds>(e.prazoCadastro - agora);
                return false;
            }
            // Decided under the same lock the capture handler looks at: a capture arriving now finds the
            // enrolment over and is identified like any other.
            tratado = e.cadastro == EstadoCadastro::Tratado;
            if (tratado)
                resultado = e.digitalCadastrada;
            e.cadastro = EstadoCadastro::Ocioso;
            return true;
        });
        if (terminou)
            break;
    }
    // Both a stored finger and a duplicate count as handled: the result text is returned and the
    // controller shows the outcome.
    if (tratado) {
        const bool duplicada = resultado == "DIGITAL JA EXISTE";
        (duplicada ? figuras_.duplicadas : figuras_.cadastradas).add();
        if (comPlc)
            host_.comando(nsPLC, 0, 0, duplicada ? "DIGITAL DUPLICADA" : "CADASTRAMENTO OK", 3000);
        return resultado;
    }
    // Reached on a timeout, on a closing module, or after a failed capture (Falhou). The driver's
    // own enrolment is ended and the reader goes back to identification. ImagemCapturada already
    // did that switch on the handled path.
    if (ReaderEnrolment* cadastro = FingerLeitor_->enrolment())
        cadastro->terminaCadastro(nsFinger);
    if (comPlc)
        host_.comando(nsPLC, 0, 0, "TEMPO ACABOU", 2000);
    mudaOperacao(nsFinger, 1);
    figuras_.semDedo.add();
    return "TIME OUT";
}

std::string TDMFinger::cadastraTemplateDigital(const std::string& templateTexto) {
    return chamada([&]() -> std::string {
        try {
            // A text that cannot be parsed throws and is answered with the generic error by the
            // catch below.
            const TTemplateFinger t = templateDeTexto(templateTexto);
            // A template the matcher's library cannot read would be stored and never match: it is
            // refused like a text that cannot be read.
            if (!FingerIdentificador_->templateLegivel(t)) {
                escreveLog("Digital recusada: template ilegivel (usuario " + t.Usuario + " dedo " +
                           std::to_string(t.IndiceDedo) + ", " + std::to_string(t.tamanho()) + " bytes)");
                return kErroDesconhecido;
            }
            // The check looks only at user and finger index, not at the template bytes.
            if (FingerIdentificador_->FingerExite(t.Usuario, t.IndiceDedo))
                return "DIGITAL JA CADASTRADA";
            FingerIdentificador_->CadastrarDigital(t);
            return "OK";
        } catch (...) {
            return kErroDesconhecido;
        }
    });
}

std::string TDMFinger::excluiDigital(const std::string& usuarioID, int idxDedo) {
    return chamada([&]() -> std::string {
        try {
            FingerIdentificador_->ExcluirUmaDigital(usuarioID, idxDedo);
            return "OK";
        } catch (...) {
            return kErroDesconhecido;
        }
    });
}

std::string TDMFinger::excluiTodasDigitais(const std::string& usuarioID) {
    return chamada([&]() -> std::string {
        try {
            FingerIdentificador_->ExcluirDigitais(usuarioID);
            return "OK";
        } catch (...) {
            return kErroDesconhecido;
        }
    });
}

std::string TDMFinger::textoImagem(const TBitmap32& bmp) {
    // Each number becomes exactly 3 characters: 48 becomes "048" and 320 stays "320", while 1000
    // is cut to "100".
    const auto tres = [](std::string& s, int v) {
        std::string d = std::to_string(v);
        if (d.size() < 3)
            d.insert(0, 3 - d.size(), '0');
        s.append(d, 0, 3);
    };
    std::string s;
    // For example, a 2x2 frame gives 6 + 3*4 = 18 characters. The loops walk largura x altura, so
    // pixels must hold at least that many entries.
    s.reserve(6 + 3 * bmp.pixels.size());
    tres(s, bmp.largura);
    tres(s, bmp.altura);
    for (int y = 0; y < bmp.altura; ++y)
        for (int x = 0; x < bmp.largura; ++x)
            tres(s, bmp.azul(x, y));
    return s;
}

void TDMFinger::SensorPlugado(TSensorEscopo& SensorEscopo) {
    const std::string id = SensorEscopo.IdSensor;
    if (ReaderCapture* captura = FingerLeitor_->capture())
        captura->IniciarCaptura(id, 45);
    escreveLog("sensor Plugado idSensor: " + id);
    estado_.with([&](Estado& e) {
        // A reader announced twice is listed once and keeps its first position.
        if (std::find(e.leitores.begin(), e.leitores.end(), id) == e.leitores.end())
            e.leitores.push_back(id);
    });
    host_.leitorNaLista(id);
    // A host failure to record the reader online never reaches the driver that raised the event.
    try {
        host_.registraOnline(id);
    } catch (...) {
    }
    lerIni();
}

void TDMFinger::SensorDesplugado(const std::string& idSensor) {
    estado_.with([&](Estado& e) { std::erase(e.leitores, idSensor); });
    host_.leitorForaDaLista(idSensor);
    try {
        host_.registraOffline(idSensor);
    } catch (...) {
    }
    escreveLog("sensor Desplugado idSensor: " + idSensor);
    lerIni();
}

void TDMFinger::ImagemCapturada(const std::string& idSensor, TSensorEscopo& SensorEscopo) {
    escreveLog("Imagem Capturada idSensor: " + idSensor);
    bool cadastro = false;
    std::string usuario;
    int idxDedo = 0;
    // The capture is claimed under the lock the enrolment loop reads. Moving to Tratando makes the
    // waiting call poll instead of timing out, and only a capture from the enrolment's own reader,
    // compared exactly, is claimed.
    estado_.with([&](Estado& e) {
        if (e.cadastro == EstadoCadastro::Aguardando && idSensor == e.idSensorCadastro) {
            cadastro = true;
            e.cadastro = EstadoCadastro::Tratando;
            usuario = e.codigoCadastro;
            idxDedo = e.idxDedoCadastro;
        }
    });
    if (cadastro) {
        // The reader returns to identification at once, so its following captures are not taken as
        // enrolment captures.
        mudaOperacao(idSensor, 1);
        std::string resultado;
        bool ok = false;
        try {
            // A reader that checks for duplicates itself refuses the capture; any other capture is
            // identified first.
            const ReaderEnrolment* cadastroNoLeitor = FingerLeitor_->enrolment();
            bool duplicada = cadastroNoLeitor && cadastroNoLeitor->capturaDuplicada(SensorEscopo);
            if (!duplicada) {
                FingerIdentificador_->identificar(SensorEscopo);
                // The matcher fills Template.Usuario when the finger matches a stored one, and a
                // non-empty user marks the capture as a duplicate.
                duplicada = !SensorEscopo.Template.Usuario.empty();
            }
            if (duplicada) {
                resultado = "DIGITAL JA EXISTE";
            } else {
                SensorEscopo.Template.Usuario = usuario;
                SensorEscopo.Template.IndiceDedo = idxDedo;
                FingerIdentificador_->CadastrarDigital(SensorEscopo.Template);
                resultado = templateParaTexto(SensorEscopo.Template);
            }
            ok = true;
        } catch (...) {
            // The waiting enrolment answers "TIME OUT".
        }
        // The state is written before the event is set, so the woken enrolment loop reads the
        // final result.
        estado_.with([&](Estado& e) {
            e.digitalCadastrada = resultado;
            e.cadastro = ok ? EstadoCadastro::Tratado : EstadoCadastro::Falhou;
        });
        evento_cadastro_terminou.set();
        return;
    }
    try {
        // The image is converted to text only when a frame exists and the host asks for images,
        // before identification runs.
        if (SensorEscopo.bmp && !SensorEscopo.bmp->vazio() && host_.querImagem())
            host_.BMPRecebido(textoImagem(*SensorEscopo.bmp), idSensor, "finger");
        FingerIdentificador_->identificar(SensorEscopo);
        const std::string user = SensorEscopo.Template.Usuario;
        (user.empty() ? figuras_.naoIdentificadas : figuras_.identificadas).add();
        if (!user.empty()) {
            // An identified user is passed on like keypad text with the device kind "finger"; an
            // unknown finger is only counted.
            host_.textoRecebido(user, idSensor, "finger");
            escreveLog("Usuario :" + user);
        }
    } catch (...) {
        // An error in the handler never reaches the driver.
    }
}

void TDMFinger::ToqueCadastro(const std::string& idSensor) {
    estado_.with([&](Estado& e) {
        // Each touch of a multi-touch enrolment on the reader being enrolled restarts the full 5
        // s, which the enrolment loop then waits out.
        if (e.cadastro == EstadoCadastro::Aguardando && idSensor == e.idSensorCadastro)
            e.prazoCadastro = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaCadastroMs);
    });
}

void TDMFinger::FingerMsg(const std::string& idSensor, const std::string& Msg) {
    // The log shows the serial number the driver reports for the reader rather than the raw id.
    escreveLog("FingerMSG idSensor:" + FingerLeitor_->pegaSerialNumber(idSensor) + " MSG: " + Msg);
}

} // namespace velmar
