// The reader control over the control library: calls and the hand-over of its events to the main loop.
#include "TGrFingerXCtrlBiblioteca.h"

#include "base/MainLoop.h"

#include <limits>

namespace velmar {

namespace {

// Clamps a span's length to the largest int32 so it can be passed as the library's length
// argument. For example, a span of 3,000,000,000 bytes is passed as 2147483647, and any span up to
// that size is passed unchanged.
std::int32_t tamanho(std::span<const std::uint8_t> s) {
    return s.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(s.size());
}

// The raw image must hold width x height bytes, or the library would read past it.
bool imagemCabe(const std::vector<std::uint8_t>& raw, int width, int height) {
    // The product is taken in size_t so that large dimensions cannot overflow int. Extra trailing
    // bytes are allowed. For example, 256 x 360 needs at least 92160 bytes, so a raw image of
    // 92160 or 100000 bytes passes and one of 92159 fails.
    return width > 0 && height > 0 &&
           raw.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Sizes the bitmap to width x height pixels, all zero, as the output buffer the library paints
// into. For a non-positive size it returns false and leaves figura untouched.
bool preparaFigura(TBitmap32& figura, int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    figura.largura = width;
    figura.altura = height;
    figura.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return true;
}

} // namespace

TGrFingerXCtrlBiblioteca::TGrFingerXCtrlBiblioteca(MainLoop& loop,
                                                   std::shared_ptr<const BibliotecaControle> biblioteca)
    : loop_(loop), biblioteca_(std::move(biblioteca)) {}

// capIniciado_ is true only after a successful CapInitialize that no Finalize or CapFinalize has
// followed. So capture is finalized at most once. The flag is cleared last, so events posted
// before destruction are dropped when the loop runs them.
TGrFingerXCtrlBiblioteca::~TGrFingerXCtrlBiblioteca() {
    if (capIniciado_)
        CapFinalize();
    *vivo_ = false;
}

// The lambda holds its own reference to the shared flag. The flag therefore outlives this object,
// and a task that runs after destruction reads false and does nothing without touching self.
void TGrFingerXCtrlBiblioteca::noLaco(std::function<void()> fn) {
    loop_.post([vivo = vivo_, fn = std::move(fn)] {
        if (*vivo)
            fn();
    });
}

// This is a library event, run on the library's thread. contexto is the this pointer passed to
// CapInitialize. A null id becomes the empty string. The id is copied into the task because the
// library's string is only read here. OnSensorPlug is tested when the task runs on the main loop,
// not when the event arrives.
void TGrFingerXCtrlBiblioteca::plug(void* contexto, const char* idSensor) {
    auto* self = static_cast<TGrFingerXCtrlBiblioteca*>(contexto);
    self->noLaco([self, id = std::string(idSensor ? idSensor : "")] {
        if (self->OnSensorPlug)
            self->OnSensorPlug(id);
    });
}

// This is the same hand-over as plug, for OnSensorUnplug.
void TGrFingerXCtrlBiblioteca::unplug(void* contexto, const char* idSensor) {
    auto* self = static_cast<TGrFingerXCtrlBiblioteca*>(contexto);
    self->noLaco([self, id = std::string(idSensor ? idSensor : "")] {
        if (self->OnSensorUnplug)
            self->OnSensorUnplug(id);
    });
}

void TGrFingerXCtrlBiblioteca::imagem(void* contexto, const char* idSensor, std::int32_t width,
                                      std::int32_t height, const std::uint8_t* raw, std::int32_t res) {
    auto* self = static_cast<TGrFingerXCtrlBiblioteca*>(contexto);
    // A frame with no data or a non-positive size is dropped without any event.
    if (!raw || width <= 0 || height <= 0)
        return;
    // The library's buffer is valid during the call only.
    std::vector<std::uint8_t> copia(raw,
                                    raw + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    self->noLaco(
        [self, id = std::string(idSensor ? idSensor : ""), width, height, copia = std::move(copia), res] {
            if (self->OnImageAcquired)
                self->OnImageAcquired(id, width, height, copia, res);
        });
}

// With no library loaded, this is the only call that answers GRX_ERRO_INICIALIZAR.
int TGrFingerXCtrlBiblioteca::Initialize() {
    return biblioteca_ ? biblioteca_->f().Initialize() : GRX_ERRO_INICIALIZAR;
}

int TGrFingerXCtrlBiblioteca::CapInitialize() {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    // The table is static, so its address stays valid for as long as the library keeps it after
    // this call returns.
    static constexpr GrxEventos eventos{&TGrFingerXCtrlBiblioteca::plug, &TGrFingerXCtrlBiblioteca::unplug,
                                        &TGrFingerXCtrlBiblioteca::imagem};
    const int rc = biblioteca_->f().CapInitialize(&eventos, this);
    // The flag is set only on success, so the destructor never finalizes a capture that failed to
    // start.
    if (rc == GRX_OK)
        capIniciado_ = true;
    return rc;
}

int TGrFingerXCtrlBiblioteca::Finalize() {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    // The flag is cleared before the library call and whatever it returns, so the destructor does
    // not call CapFinalize afterwards.
    capIniciado_ = false;
    return biblioteca_->f().Finalize();
}

int TGrFingerXCtrlBiblioteca::CapFinalize() {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    // The flag is cleared even when the library call then fails.
    capIniciado_ = false;
    return biblioteca_->f().CapFinalize();
}

int TGrFingerXCtrlBiblioteca::CreateContext(int& contextId) {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    // contextId is written only on GRX_OK; a failure leaves the caller's value as it was.
    std::int32_t id = 0;
    const int rc = biblioteca_->f().CreateContext(&id);
    if (rc == GRX_OK)
        contextId = id;
    return rc;
}

int TGrFingerXCtrlBiblioteca::DestroyContext(int contextId) {
    return biblioteca_ ? biblioteca_->f().DestroyContext(contextId) : GRX_NAO_INICIALIZADO;
}

int TGrFingerXCtrlBiblioteca::SetIdentifyParameters(int identifyThreshold, int identifyRotationTolerance,
                                                    int context) {
    return biblioteca_
               ? biblioteca_->f().SetIdentifyParameters(identifyThreshold, identifyRotationTolerance, context)
               : GRX_NAO_INICIALIZADO;
}

int TGrFingerXCtrlBiblioteca::GetIdentifyParameters(int& identifyThreshold, int& identifyRotationTolerance,
                                                    int context) {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    // Both outputs are copied only on GRX_OK; on failure the caller's values stay unchanged.
    std::int32_t limiar = 0, rotacao = 0;
    const int rc = biblioteca_->f().GetIdentifyParameters(&limiar, &rotacao, context);
    if (rc == GRX_OK) {
        identifyThreshold = limiar;
        identifyRotationTolerance = rotacao;
    }
    return rc;
}

int TGrFingerXCtrlBiblioteca::CapStartCapture(const std::string& idSensor) {
    // The id's c_str is valid only for the duration of the call.
    return biblioteca_ ? biblioteca_->f().CapStartCapture(idSensor.c_str()) : GRX_NAO_INICIALIZADO;
}

int TGrFingerXCtrlBiblioteca::CapStopCapture(const std::string& idSensor) {
    return biblioteca_ ? biblioteca_->f().CapStopCapture(idSensor.c_str()) : GRX_NAO_INICIALIZADO;
}

int TGrFingerXCtrlBiblioteca::Extract(const std::vector<std::uint8_t>& rawImage, int width, int height,
                                      int res, std::uint8_t* tpt, int& tptSize, int context) {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    if (!tpt)
        return GRX_PARAMETRO_NULO;
    if (!imagemCabe(rawImage, width, height))
        return GRX_TAMANHO_INVALIDO;
    // On entry, tptSize is the room in tpt. On exit it is the size the library reported. It is
    // updated for any non-negative rc, not just GRX_OK, and left as it was for a negative rc.
    std::int32_t n = tptSize;
    const int rc = biblioteca_->f().Extract(rawImage.data(), width, height, res, tpt, &n, context);
    if (rc >= 0)
        tptSize = n;
    return rc;
}

int TGrFingerXCtrlBiblioteca::IdentifyPrepare(std::span<const std::uint8_t> tpt, int context) {
    return biblioteca_ ? biblioteca_->f().IdentifyPrepare(tpt.data(), tamanho(tpt), context)
                       : GRX_NAO_INICIALIZADO;
}

int TGrFingerXCtrlBiblioteca::Identify(std::span<const std::uint8_t> tpt, int& score, int context) {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    std::int32_t s = 0;
    const int rc = biblioteca_->f().Identify(tpt.data(), tamanho(tpt), &s, context);
    // score is written whatever rc is; it is 0 when the library did not set it.
    score = s;
    return rc;
}

int TGrFingerXCtrlBiblioteca::Verify(std::span<const std::uint8_t> queryTpt,
                                     std::span<const std::uint8_t> referenceTpt, int& score, int context) {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    std::int32_t s = 0;
    const int rc = biblioteca_->f().Verify(queryTpt.data(), tamanho(queryTpt), referenceTpt.data(),
                                           tamanho(referenceTpt), &s, context);
    // As in Identify, score is copied regardless of rc.
    score = s;
    return rc;
}

int TGrFingerXCtrlBiblioteca::BiometricDisplay(std::span<const std::uint8_t> tpt,
                                               const std::vector<std::uint8_t>& rawImage, int width,
                                               int height, int res, TBitmap32& picture, int matchContext) {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    if (!imagemCabe(rawImage, width, height))
        return GRX_TAMANHO_INVALIDO;
    // The picture is built in a local, so a failed call (negative rc) leaves the caller's picture
    // unchanged.
    TBitmap32 figura;
    // imagemCabe has already rejected non-positive sizes, so this always sizes the buffer.
    preparaFigura(figura, width, height);
    const int rc = biblioteca_->f().BiometricDisplay(tpt.data(), tamanho(tpt), rawImage.data(), width, height,
                                                     res, figura.pixels.data(), matchContext);
    if (rc >= 0)
        picture = std::move(figura);
    return rc;
}

int TGrFingerXCtrlBiblioteca::CapRawImageToHandle(const std::vector<std::uint8_t>& rawImage, int width,
                                                  int height, TBitmap32& picture) {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    if (!imagemCabe(rawImage, width, height))
        return GRX_TAMANHO_INVALIDO;
    TBitmap32 figura;
    // The same pattern as BiometricDisplay applies: a local buffer, handed over only for rc >= 0.
    preparaFigura(figura, width, height);
    const int rc = biblioteca_->f().CapRawImageToHandle(rawImage.data(), width, height, figura.pixels.data());
    if (rc >= 0)
        picture = std::move(figura);
    return rc;
}

int TGrFingerXCtrlBiblioteca::CapSaveRawImageToFile(const std::vector<std::uint8_t>& rawImage, int width,
                                                    int height, const std::string& fileName,
                                                    int imageFormat) {
    if (!biblioteca_)
        return GRX_NAO_INICIALIZADO;
    if (!imagemCabe(rawImage, width, height))
        return GRX_TAMANHO_INVALIDO;
    // The file name's c_str is passed straight to the library; the format value is not checked
    // here.
    return biblioteca_->f().CapSaveRawImageToFile(rawImage.data(), width, height, fileName.c_str(),
                                                  imageFormat);
}

int TGrFingerXCtrlBiblioteca::GetGrFingerVersion(std::uint8_t& majorRelease, std::uint8_t& minorRelease) {
    return biblioteca_ ? biblioteca_->f().GetGrFingerVersion(&majorRelease, &minorRelease)
                       : GRX_NAO_INICIALIZADO;
}

} // namespace velmar
