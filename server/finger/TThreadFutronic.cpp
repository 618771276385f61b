// The capture thread: library configuration, the capture loop, the library's control callback and the
// hand-over of frames, templates and messages to the main loop.
#include "TThreadFutronic.h"

#include "base/MainLoop.h"
#include "sdk/TextosFutronic.h"

#include <chrono>

namespace velmar {

namespace {

// The library's values this thread relies on.
constexpr std::int32_t kFontePadrao = FTR_FONTE_USB;
// The required false-accept level set once during configuration; SetarFARN can change it later.
constexpr std::int32_t kFarnConfiguracao = 199;
// After an accepted capture, another capture on the same reader within this many milliseconds is
// dropped. The exception is when the library first signals that it is waiting for a finger.
constexpr std::uint64_t kEsperaOutroDedoMs = 3000;
constexpr auto kPausaAposFalha = std::chrono::milliseconds(50);

} // namespace

// When the library is missing or MTInitialize fails, the message is stored and terminarAoIniciar_
// is set. The thread then only reports that message, and ftrHandle_ stays 0.
TThreadFutronic::TThreadFutronic(MainLoop& loop, std::shared_ptr<const BibliotecaAlgoritmo> algoritmo,
                                 std::shared_ptr<const BibliotecaScanner> scanner)
    : loop_(loop), algoritmo_(std::move(algoritmo)), scanner_(std::move(scanner)) {
    if (!algoritmo_) {
        defineMsg("biblioteca do algoritmo biométrico não carregada", FTR_RC_DESCONHECIDO);
        terminarAoIniciar_ = true;
        return;
    }
    FTRHANDLE handle = 0;
    const std::int32_t rc = algoritmo_->f().MTInitialize(&handle);
    if (rc != FTR_RC_OK) {
        defineFalha(rc);
        terminarAoIniciar_ = true;
        return;
    }
    ftrHandle_ = handle;
}

TThreadFutronic::~TThreadFutronic() {
    // The handle is released only once the loop no longer uses it.
    thread_.stopAndJoin();
    // A zero handle means MTInitialize never succeeded, so there is nothing to terminate.
    if (ftrHandle_ != 0)
        algoritmo_->f().MTTerminate(ftrHandle_);
}

void TThreadFutronic::start() {
    thread_.start([this] { execute(); }, [this] { onStopRequested(); });
}

void TThreadFutronic::onStopRequested() {
    // The capture in progress ends at the library's next callback; a wait for readers ends at once (a
    // wait for the main loop ends by the stop itself).
    cancelarCaptura = true;
    eventoSemFingerPlugado.set();
}

// This is the steady-clock time in milliseconds plus 1, so it is always at least 1.
std::uint64_t TThreadFutronic::agoraMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
               duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) +
           1;
}

void TThreadFutronic::defineMsg(const std::string& msg, std::uint32_t codigo) {
    // The message is shared with the main loop and the library callback, so it is written only
    // under its lock.
    auto m = mensagem_.lock();
    m->Msg = msg;
    m->rCode = codigo;
}

void TThreadFutronic::defineFalha(std::int32_t resultado) {
    defineMsg(textoErroSDK(resultado), static_cast<std::uint32_t>(resultado));
}

std::string TThreadFutronic::mensagemAtual() const {
    auto m = mensagem_.lock();
    return m->Msg;
}

void TThreadFutronic::noLacoPrincipal(std::function<void()> fn) {
    try {
        loop_.invokeUnlessStopped(std::move(fn), thread_.stopToken());
    } catch (...) {
        // A handler's error never reaches the capture loop.
    }
}

void TThreadFutronic::notificaMsg() {
    // A message is raised only when it differs from the last one handed over. MsgAnterior is
    // updated even when fonMsg is unset, so a message that arrived without a handler is not raised
    // later. rCode is reset to 0 after each hand-over. The lock is released before fonMsg runs.
    noLacoPrincipal([this] {
        std::string texto;
        std::uint32_t codigo = 0;
        bool levanta = false;
        {
            auto m = mensagem_.lock();
            if (fonMsg && m->Msg != m->MsgAnterior) {
                levanta = true;
                texto = m->Msg;
                codigo = m->rCode;
            }
            m->MsgAnterior = m->Msg;
            m->rCode = 0;
        }
        if (levanta)
            fonMsg(texto, static_cast<int>(codigo), nDeviceAtual());
    });
}

void TThreadFutronic::ZeraidxDeviceAtual() {
    auto d = dispositivos_.lock();
    d->idxDevicesAtual = 0;
    // This uses front(), so it relies on lstBioPerContext holding at least one entry.
    if (scanner_)
        scanner_->f().ftrSetBaseInterface(d->lstBioPerContext.front().nDevice);
}

void TThreadFutronic::defineContextos(const std::vector<int>& interfaces) {
    auto d = dispositivos_.lock();
    // Each new entry keeps the OutroDedo deadline of the entry at the same position. An empty list
    // is replaced by one default entry, so the list is never left empty. An index past the end
    // goes back to 0. For example, an index of 2 with interfaces {3, 5} becomes index 0, and the
    // base interface is 3.
    std::vector<BIOPERCONTEXT> novo(interfaces.size());
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        novo[i].nDevice = interfaces[i];
        if (i < d->lstBioPerContext.size())
            novo[i].OutroDedo = d->lstBioPerContext[i].OutroDedo;
    }
    if (novo.empty())
        novo.push_back(BIOPERCONTEXT{});
    d->lstBioPerContext = std::move(novo);
    if (d->idxDevicesAtual >= d->lstBioPerContext.size())
        d->idxDevicesAtual = 0;
    if (scanner_)
        scanner_->f().ftrSetBaseInterface(d->lstBioPerContext[d->idxDevicesAtual].nDevice);
}

std::vector<BIOPERCONTEXT> TThreadFutronic::contextos() const {
    auto d = dispositivos_.lock();
    return d->lstBioPerContext;
}

int TThreadFutronic::nDeviceAtual() const {
    auto d = dispositivos_.lock();
    return d->lstBioPerContext[d->idxDevicesAtual].nDevice;
}

void TThreadFutronic::proximoDevice() {
    auto d = dispositivos_.lock();
    // With fewer than two readers the index and the base interface stay as they are.
    if (d->lstBioPerContext.size() < 2)
        return;
    // This is round-robin: with three readers, index 2 wraps to 0.
    d->idxDevicesAtual = (d->idxDevicesAtual + 1) % d->lstBioPerContext.size();
    if (scanner_)
        scanner_->f().ftrSetBaseInterface(d->lstBioPerContext[d->idxDevicesAtual].nDevice);
}

// This needs the handle from the constructor. A failure is stored and raised as a message, and
// false is returned.
bool TThreadFutronic::SetarFARN(int valor) {
    if (ftrHandle_ == 0)
        return false;
    const std::int32_t rc =
        algoritmo_->f().MTSetParam(ftrHandle_, FTR_PARAM_FAR_REQUERIDO, static_cast<uintptr_t>(valor));
    if (rc == FTR_RC_OK)
        return true;
    defineFalha(rc);
    notificaMsg();
    return false;
}

bool TThreadFutronic::configuraAlgoritmo() {
    const auto& f = algoritmo_->f();
    // The capture mode is left as it is: an enrolment asked for while the thread was starting has
    // already switched it, and the member starts in identification.
    const std::pair<std::int32_t, uintptr_t> passos[] = {
        {FTR_PARAM_FONTE_QUADROS, kFontePadrao},
        {FTR_PARAM_CALLBACK, reinterpret_cast<uintptr_t>(&TThreadFutronic::controleCallback)},
        {FTR_PARAM_FAR_REQUERIDO, kFarnConfiguracao},
        {FTR_PARAM_DEDO_FALSO, 0},
        {FTR_PARAM_CHAVE_11, 1},
        {FTR_PARAM_CHAVE_12, 0},
        {FTR_PARAM_AMOSTRAS_CADASTRO, 1},
    };
    // Parameters are set in the order listed and stop at the first failure. The maximum template
    // size is read only if all of them succeeded.
    std::int32_t rc = FTR_RC_OK;
    for (const auto& [parametro, valor] : passos)
        if ((rc = f.MTSetParam(ftrHandle_, parametro, valor)) != FTR_RC_OK)
            break;
    if (rc == FTR_RC_OK) {
        std::int32_t tamanho = 0;
        rc = f.MTGetParam(ftrHandle_, FTR_PARAM_TAMANHO_MAXIMO, &tamanho);
        if (rc == FTR_RC_OK)
            TemplateSize = tamanho;
    }
    if (rc == FTR_RC_OK)
        defineMsg("", 0);
    else
        defineFalha(rc);
    // The outcome is reported either way. On success the stored message is emptied, so a previous
    // error is cleared once.
    notificaMsg();
    return rc == FTR_RC_OK;
}

void TThreadFutronic::execute() {
    if (terminarAoIniciar_) {
        notificaMsg();
        return;
    }
    const auto& f = algoritmo_->f();
    bool configurado = false;
    // Each turn first waits until eventoSemFingerPlugado is set. A stop request sets it, and the
    // check after the wait then ends the loop.
    while (!thread_.stopRequested()) {
        try {
            eventoSemFingerPlugado.wait();
            if (thread_.stopRequested())
                break;
            // Configuration is retried on every turn until it succeeds once.
            if (!configurado)
                configurado = configuraAlgoritmo();
            std::int32_t tamanho = 0;
            std::int32_t rc = f.MTGetParam(ftrHandle_, FTR_PARAM_TAMANHO_MAXIMO, &tamanho);
            if (rc != FTR_RC_OK || tamanho <= 0) {
                // Without the template size nothing can be captured until the program restarts.
                defineFalha(rc != FTR_RC_OK ? rc : FTR_RC_INTERNO);
                notificaMsg();
                return;
            }
            TemplateSize = tamanho;
            // The output buffer is sized to the library's current maximum template size. The
            // output size it reports is clamped to the buffer when copied.
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TemplateSize));
            FTR_DATA saida{static_cast<std::uint32_t>(buffer.size()), buffer.data()};
            // operacao 0 means enrolment, which asks for a quality record. Any other value is
            // identification, with no record.
            const bool cadastro = operacao.load() == 0;
            FTR_REGISTRO_CADASTRO registro{8, 0};
            rc = f.MTEnrollX(ftrHandle_, &celula_,
                             cadastro ? FTR_PROPOSITO_CADASTRO : FTR_PROPOSITO_IDENTIFICACAO, &saida,
                             cadastro ? &registro : nullptr);
            // The library's quality value is mapped to three levels: below 4 gives 0, 4 to 7 gives
            // 1, and 8 or more gives 2. For example, 5 gives 1.
            if (cadastro)
                Qualidade = registro.dwQualidade < 4 ? 0 : registro.dwQualidade < 8 ? 1 : 2;
            if (rc != FTR_RC_OK) {
                defineFalha(rc);
                notificaMsg();
                // After a failed capture the thread pauses briefly and tries again on the next
                // turn.
                thread_.sleepFor(kPausaAposFalha);
                continue;
            }
            const std::uint64_t agora = agoraMs();
            int nDevice = 0;
            {
                auto d = dispositivos_.lock();
                BIOPERCONTEXT& atual = d->lstBioPerContext[d->idxDevicesAtual];
                // A capture before the reader's deadline is taken as the same finger still resting
                // there, so it is dropped. Otherwise the deadline moves 3000 ms ahead and the
                // capture is accepted.
                if (agora < atual.OutroDedo) {
                    // The same finger still on the reader: dropped, the next reader's turn.
                    nDevice = -1;
                } else {
                    atual.OutroDedo = agora + kEsperaOutroDedoMs;
                    nDevice = atual.nDevice;
                }
            }
            if (nDevice < 0) {
                proximoDevice();
                continue;
            }
            SampleAtual.assign(buffer.begin(),
                               buffer.begin() + std::min<std::size_t>(saida.dwSize, buffer.size()));
            defineMsg("", 0);
            notificaMsg();
            const int qualidade = static_cast<int>(Qualidade);
            // The handler reads SampleAtual through this during the call. The sample is cleared
            // only after noLacoPrincipal returns.
            noLacoPrincipal([this, nDevice, qualidade] {
                if (fOnTemplate)
                    fOnTemplate(*this, nDevice,
                                FTR_DATA{static_cast<std::uint32_t>(SampleAtual.size()), SampleAtual.data()},
                                qualidade);
            });
            SampleAtual.clear();
        } catch (...) {
            // After any exception the thread pauses and restarts from the first reader.
            thread_.sleepFor(kPausaAposFalha);
            ZeraidxDeviceAtual();
        }
    }
}

void TThreadFutronic::controleCallback(void* contexto, std::uint32_t mascara, std::uint32_t* pResposta,
                                       std::uint32_t sinal, FTR_BITMAP* pQuadro) {
    if (!contexto)
        return;
    // contexto is read as the address of a slot holding the thread pointer. A null contexto or a
    // null slot is ignored, and then no answer is written.
    TThreadFutronic* self = *static_cast<TThreadFutronic**>(contexto);
    if (self)
        self->trataCallback(mascara, pResposta, sinal, pQuadro);
}

void TThreadFutronic::trataCallback(std::uint32_t mascara, std::uint32_t* pResposta, std::uint32_t sinal,
                                    FTR_BITMAP* pQuadro) {
    try {
        bool continua = true;
        if (mascara & FTR_ESTADO_SINAL) {
            if (sinal == FTR_SINAL_ESPERA_DEDO) {
                // The library waits for a finger: the one that was on the reader has been lifted.
                auto d = dispositivos_.lock();
                // Clearing the deadline lets the next capture on this reader through at once.
                d->lstBioPerContext[d->idxDevicesAtual].OutroDedo = 0;
                continua = false;
            } else if (sinal <= 3) {
                continua = false;
            }
        }
        if (continua) {
            if (mascara & FTR_ESTADO_QUADRO) {
                // During enrolment the second response word is passed on as the sample number;
                // during identification it is 0.
                if (pQuadro && pResposta)
                    montaBitmap(*pQuadro, operacao.load() == 0 ? static_cast<int>(pResposta[1]) : 0);
            } else if (!(mascara & FTR_ESTADO_SINAL)) {
                // A callback with neither a signal nor a frame moves capture to the next reader.
                proximoDevice();
            }
        }
    } catch (...) {
        // The answer below is written whatever happened.
    }
    // The answer is written even after an exception. A pending cancel is consumed by exactly one
    // answer.
    if (pResposta)
        *pResposta = cancelarCaptura.exchange(false) ? FTR_RESPOSTA_CANCELAR : FTR_RESPOSTA_CONTINUAR;
}

void TThreadFutronic::montaBitmap(const FTR_BITMAP& quadro, int numDigital) {
    // The lock is held while the frame is built and while it is handed to the main loop, which
    // reads bmp through this.
    std::lock_guard lock(sinalImagem);
    // The pixel count is taken in 64 bits so Width x Height cannot overflow. The data must hold
    // one byte per pixel: a 320 x 480 frame needs at least 153600 bytes, and anything smaller is
    // dropped.
    const std::uint64_t pixels = static_cast<std::uint64_t>(quadro.Width) * quadro.Height;
    if (!quadro.Bitmap.pData || pixels == 0 || quadro.Bitmap.dwSize < pixels)
        return;
    bmp = TBitmap32::deCinza(static_cast<const std::uint8_t*>(quadro.Bitmap.pData),
                             static_cast<int>(quadro.Width), static_cast<int>(quadro.Height));
    const int nDevice = nDeviceAtual();
    const int qualidade = static_cast<int>(Qualidade);
    noLacoPrincipal([this, nDevice, qualidade, numDigital] {
        if (fOnImagem)
            fOnImagem(*this, bmp, nDevice, bmp.largura, bmp.altura,
                      FTR_DATA{static_cast<std::uint32_t>(SampleAtual.size()), SampleAtual.data()}, qualidade,
                      numDigital);
    });
}

} // namespace velmar
