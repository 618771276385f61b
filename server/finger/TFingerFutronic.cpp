// The maker's reader driver: reader scan, hot-plug, and the capture thread's events.
#include "TFingerFutronic.h"

#include "GravaBmp.h"
#include "base/MainLoop.h"
#include "base/OperatorLog.h"
#include "base/TextEncoding.h"
#include "sdk/SimuladorScanner.h"
#include "sdk/TextosFutronic.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace velmar {

TFingerFutronic::TFingerFutronic(MainLoop& loop, std::shared_ptr<const BibliotecaAlgoritmo> algoritmo,
                                 std::shared_ptr<const BibliotecaScanner> scanner, bool monitorUsb)
    : loop_(loop), algoritmo_(std::move(algoritmo)), scanner_(std::move(scanner)) {
    // The frame source is bound only when both libraries are present. fonteLigada_ records this so
    // the destructor unbinds only what was bound.
    if (algoritmo_ && scanner_)
        fonteLigada_ = scanner_->ligaFonteQuadros(*algoritmo_);
    // The thread is created even without libraries, because methods such as mudaOperacao and
    // atualizaSensores use ThreadFutronic_ without checking it.
    ThreadFutronic_ = std::make_unique<TThreadFutronic>(loop_, algoritmo_, scanner_);
    // These callbacks hold this, so the thread must end before the driver's members go; the
    // destructor resets it for that reason.
    ThreadFutronic_->fOnImagem = [this](TThreadFutronic&, const TBitmap32& bmp, int nInterface, int width,
                                        int height, const FTR_DATA&, int, int NumDigitalAtual) {
        ThreadImagem(bmp, nInterface, width, height, NumDigitalAtual);
    };
    ThreadFutronic_->fonMsg = [this](const std::string& Msg, int ErroCod, int nDevice) {
        ThreadMsg(Msg, ErroCod, nDevice);
    };
    ThreadFutronic_->fOnTemplate = [this](TThreadFutronic&, int nInterface, const FTR_DATA& Sample,
                                          int Qualidade) { ThreadTemplate(nInterface, Sample, Qualidade); };
    // Without a scanner library neither the simulated notice nor the udev monitor is set up.
    if (scanner_) {
        // The simulated scanner tells its plugs and unplugs itself; real readers come through udev.
        if (auto define = reinterpret_cast<VelmarSimDefineAvisoMudanca_t>(
                scanner_->simbolo("VelmarSimDefineAvisoMudanca"))) {
            // The library keeps this as an opaque context and passes it back to avisoSimulado on
            // each plug or unplug.
            define(&TFingerFutronic::avisoSimulado, this);
            avisoSimuladoLigado_ = true;
        } else if (monitorUsb) {
            monitor_ = std::make_unique<MonitorUsb>([this] { agendaAtualizacao(); });
            // A monitor that fails to start is only logged. Readers are then seen at inicializa
            // and at later rescans.
            if (!monitor_->ativo())
                escreveLog("Leitores biométricos: sem aviso de USB (udev); um leitor conectado depois da "
                           "partida só é visto na próxima varredura");
        }
    }
}

TFingerFutronic::~TFingerFutronic() {
    // The simulated notice is cleared first, so the library keeps no pointer to an object being
    // destroyed.
    if (avisoSimuladoLigado_) {
        if (auto define = reinterpret_cast<VelmarSimDefineAvisoMudanca_t>(
                scanner_->simbolo("VelmarSimDefineAvisoMudanca")))
            define(nullptr, nullptr);
    }
    // The monitor stops before vivo_ is cleared, so no new rescan is posted. Rescans already
    // queued find the flag false.
    monitor_.reset();
    *vivo_ = false;
    // The thread ends at once, also while it waits for a finger or for the main loop.
    ThreadFutronic_.reset();
    // The frame source is unbound only after the thread has ended.
    if (fonteLigada_)
        scanner_->desligaFonteQuadros(*algoritmo_);
}

void TFingerFutronic::avisoSimulado(void* contexto) {
    static_cast<TFingerFutronic*>(contexto)->agendaAtualizacao();
}

void TFingerFutronic::agendaAtualizacao() {
    // The lambda holds its own copy of the shared flag, so the flag outlives the driver and is
    // checked before this is touched. The rescan runs on the loop's thread, not on the thread that
    // signalled it.
    loop_.post([this, vivo = vivo_] {
        if (!*vivo)
            return;
        // A failed scan is logged and does not propagate out of the posted task.
        try {
            atualizaSensores();
        } catch (const std::exception& e) {
            escreveLog(std::string("Leitores biométricos: falha na varredura: ") + e.what());
        }
    });
}

std::string TFingerFutronic::mensagemErro(int codigo) {
    // An empty text means nothing to report; ThreadMsg relies on this.
    return textoErroFinger(codigo);
}

void TFingerFutronic::disparaSensorPlugado(TFingerComum&, const std::string& idSensor) {
    levantaSensorPlugado(idSensor);
}

void TFingerFutronic::disparaSensorDesplugado(TFingerComum&, const std::string& idSensor) {
    levantaSensorDesplugado(idSensor);
}

void TFingerFutronic::inicializa() {
    // The scan runs before start, so the thread's interface table already holds the readers found
    // at start.
    atualizaSensores();
    ThreadFutronic_->start();
}

void TFingerFutronic::IniciarCaptura(const std::string&, int identificacaoThreshold) {
    // The threshold goes to the one handle the thread shares across readers; the reader id is not
    // used.
    ThreadFutronic_->SetarFARN(identificacaoThreshold);
    atualizaContextos();
}

void TFingerFutronic::ParaCaptura(const std::string&) {
    // Stopping only republishes the interface table; the reader id is not used.
    atualizaContextos();
}

bool TFingerFutronic::SetaNumDigitaisCadastro(int Num) {
    return ThreadFutronic_->SetarNumDigitaisCadastro(Num);
}

void TFingerFutronic::mudaOperacao(const std::string&, int operacao) {
    ThreadFutronic_->operacao = operacao;
    // Cancelling ends the capture in progress, so the next one uses the new mode.
    ThreadFutronic_->cancelarCaptura = true;
}

int TFingerFutronic::operacao(const std::string&) const {
    return ThreadFutronic_->operacao.load();
}

FTRHANDLE TFingerFutronic::hDevice() const {
    // Returns 0 when there is no thread.
    return ThreadFutronic_ ? ThreadFutronic_->ftrHandle() : 0;
}

std::string TFingerFutronic::idDoLeitor(const std::uint8_t* serial, bool lido, int nInterface) {
    bool todosFF = true;
    // All 8 bytes are checked, and only when the serial was read.
    for (int i = 0; lido && i < 8; ++i)
        todosFF = todosFF && serial[i] == 0xFF;
    if (!lido || todosFF) {
        char id[32];
        // For example, interface 7 gives "SEM_SERIE_007".
        std::snprintf(id, sizeof id, "SEM_SERIE_%03d", nInterface);
        return id;
    }
    // Single-byte characters inside the program are UTF-8.
    return text::ansiToUtf8(std::string_view(reinterpret_cast<const char*>(serial), 8));
}

std::string TFingerFutronic::textoFalhaAbertura(int nInterface, int erro) {
    // The library reports a failed open through errno, whose numbers mean something else entirely in the
    // table of its own result codes (ENOENT would read as "out of memory").
    const std::string causa = erro != 0 ? std::strerror(erro) : "causa nao informada";
    return "Não foi possível acessar o leitor :" + std::to_string(nInterface) + " erro: " + causa +
           " Reconect o cabo USB";
}

std::string TFingerFutronic::leIdDoLeitor(int n) {
    const auto& f = scanner_->f();
    FTRSCAN_DEVICE device = f.ftrScanOpenDeviceOnInterface(n);
    if (!device) {
        // errno is read right after the failed open, before disparaMsg or any later call can
        // overwrite it.
        const int erro = errno;
        disparaMsg(std::to_string(n), textoFalhaAbertura(n, erro));
        return {};
    }
    std::uint8_t serial[8] = {};
    const bool lido = f.ftrScanGetSerialNumber(device, serial) != 0;
    // The device is opened only long enough to read the serial number and is closed before the id
    // is built.
    f.ftrScanCloseDevice(device);
    return idDoLeitor(serial, lido, n);
}

void TFingerFutronic::atualizaSensores() {
    TThreadFutronic& thread = *ThreadFutronic_;
    // The capture pauses while the list changes: no capture is taken on a reader that is leaving.
    thread.eventoSemFingerPlugado.reset();
    thread.cancelarCaptura = true;
    thread.ZeraidxDeviceAtual();
    std::uint8_t status[FTR_SCAN_INTERFACES];
    // When the scanner library is missing or the query fails, the reader list is left as it is.
    // The contexts are still republished below.
    if (scanner_ && scanner_->f().ftrScanGetInterfaces(status)) {
        std::vector<std::string> ids(FTR_SCAN_INTERFACES);
        for (int n = 0; n < FTR_SCAN_INTERFACES; ++n)
            if (status[n] == FTR_SCAN_INTERFACE_PRESENTE)
                ids[static_cast<std::size_t>(n)] = leIdDoLeitor(n);
        // Returns the first interface carrying the id, or -1 when the reader is no longer present.
        const auto primeiraInterface = [&](const std::string& id) {
            for (int n = 0; n < FTR_SCAN_INTERFACES; ++n)
                if (!ids[static_cast<std::size_t>(n)].empty() && ids[static_cast<std::size_t>(n)] == id)
                    return n;
            return -1;
        };
        // The walk goes backwards because Deleta removes entries, and removing from the end keeps
        // the lower indexes valid.
        for (int i = FLstSensoresEscopo.Count() - 1; i >= 0; --i) {
            TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(i);
            const int n = primeiraInterface(entrada->IdSensor);
            if (n >= 0) {
                entrada->nInterface = n;
            } else {
                // The id is copied before Deleta, which removes the entry it came from.
                const std::string id = entrada->IdSensor;
                FLstSensoresEscopo.Deleta(id);
                // The unplug event is raised after the entry is gone, as the event's type expects.
                disparaSensorDesplugado(*this, id);
            }
        }
        // The second pass adds readers that are not yet in the list and updates the interface of
        // those already known. No event is raised when CriaNovo fails.
        for (int n = 0; n < FTR_SCAN_INTERFACES; ++n) {
            const std::string& id = ids[static_cast<std::size_t>(n)];
            if (id.empty())
                continue;
            if (TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(id)) {
                entrada->nInterface = n;
            } else if (FLstSensoresEscopo.CriaNovo(id)) {
                FLstSensoresEscopo.Localiza(id)->nInterface = n;
                disparaSensorPlugado(*this, id);
            }
        }
    }
    // The thread's table is republished whether or not the scan succeeded.
    atualizaContextos();
    // With no reader in the list the event stays reset.
    if (FLstSensoresEscopo.Count() > 0)
        thread.eventoSemFingerPlugado.set();
}

void TFingerFutronic::atualizaContextos() {
    std::vector<int> interfaces;
    for (int i = 0; i < FLstSensoresEscopo.Count(); ++i)
        interfaces.push_back(FLstSensoresEscopo.Localiza(i)->nInterface);
    ThreadFutronic_->defineContextos(interfaces);
}

void TFingerFutronic::identificaSensor(const std::string& idSensor) {
    TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(idSensor);
    const std::string falha = "Não foi possível acessar o leitor. Tente reconecta-lo na porta USB";
    if (!entrada || !scanner_) {
        disparaMsg(idSensor, falha);
        return;
    }
    const auto& f = scanner_->f();
    FTRSCAN_DEVICE device = f.ftrScanOpenDeviceOnInterface(entrada->nInterface);
    // A failed open and a failed diode call give the same message, and a device that did open is
    // closed first.
    if (!device || !f.ftrScanSetDiodesStatus(device, 150, 0)) {
        if (device)
            f.ftrScanCloseDevice(device);
        disparaMsg(idSensor, falha);
        return;
    }
    // The two sleeps block the calling thread for about 2 s in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    f.ftrScanSetDiodesStatus(device, 0, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    f.ftrScanCloseDevice(device);
}

void TFingerFutronic::SalvarBMP(const std::string& Path, const std::string& SensorId) {
    TSensorEscopo* entrada =
        SensorId.empty() ? FLstSensoresEscopo.Localiza(0) : FLstSensoresEscopo.Localiza(SensorId);
    if (!entrada || !entrada->bmp || entrada->bmp->vazio())
        return;
    std::string erro;
    if (!gravaBmp(Path, *entrada->bmp, &erro))
        disparaMsg(entrada->IdSensor, "Não foi possível gravar " + Path + ": " + erro);
}

void TFingerFutronic::ThreadImagem(const TBitmap32& bmp, int nInterface, int width, int height,
                                   int NumDigitalAtual) {
    // A frame from an interface that no longer has an entry, such as a reader removed by a rescan,
    // is dropped.
    TSensorEscopo* entrada = FLstSensoresEscopo.LocalizaNInterface(nInterface);
    if (!entrada)
        return;
    entrada->raw.width = width;
    entrada->raw.Height = height;
    entrada->bmp = bmp;
    // For example, NumDigitalAtual 2 with NumDigitaisCadastro 3 gives "digital 2 de 3"; 0 gives no
    // caption.
    const std::string legenda = NumDigitalAtual > 0 ? "digital " + std::to_string(NumDigitalAtual) + " de " +
                                                          std::to_string(ThreadFutronic_->NumDigitaisCadastro)
                                                    : std::string();
    desenhaNasImagens(entrada->IdSensor, bmp, legenda);
}

void TFingerFutronic::ThreadTemplate(int nInterface, const FTR_DATA& Sample, int Qualidade) {
    TSensorEscopo* entrada = FLstSensoresEscopo.LocalizaNInterface(nInterface);
    if (!entrada)
        return;
    // The template is stored in the entry before the event, so the handler can read it from
    // SensorEscopo.Template.
    entrada->Template.defineTpt(Sample.pData, Sample.dwSize);
    if (FOnImagemCapturada)
        FOnImagemCapturada(*this, entrada->IdSensor, Qualidade, *entrada);
}

void TFingerFutronic::ThreadMsg(const std::string&, int ErroCod, int nDevice) {
    // The thread's own text is ignored. The event carries the device number as its id, not the
    // reader's serial id.
    const std::string texto = mensagemErro(ErroCod);
    if (!texto.empty())
        disparaMsg(std::to_string(nDevice), texto);
}

} // namespace velmar
