// The second make's reader driver: contexts per reader, extraction, painting, the control's events.
#include "TFingerGriaule.h"

#include "base/OperatorLog.h"

#include <chrono>
#include <thread>
#include <utility>

namespace velmar {

namespace {

// Pairs one of the control's result codes with the operator text shown for it; mensagemErro
// appends the code and a closing parenthesis to the text.
struct TextoErro {
    int codigo;
    const char* texto;
};

// The operator texts of the control's result codes, each followed by the code and ")".
constexpr TextoErro kTextosErro[] = {
    {-209, "The sensor raise an error. (Erro:"},
    {-208, "The file type is invalid. (Erro:"},
    {-207, "The filename is invalid. (Erro:"},
    {-206, "The File have a unknown extension. (Erro:"},
    {-205, "The sensor is not capturing. (Erro:"},
    {-204, "The idSensor is invalid. (Erro:"},
    {-203, "Error while stop capturing from sensor. (Erro:"},
    {-202, "Erro capturando imagem do sensor. (Erro:"},
    {-201, "Erro conectando ao sensor. (Erro:"},
    {-112, "The Context does not exist. (Erro:"},
    {-111, "The Context could not be created. (Erro:"},
    {-110, "Imagem com a resolução inválida.  (Erro:"},
    {-109, "Imagem com o tamanho inválido. (Erro:"},
    {-108, "Erro ao extrair template. (Erro:"},
    {-107, "This function cannot be called at this time. (Erro:"},
    {-8, "Parametros incorretos. (Erro:"},
    {-7, "Erro ao alocar memoria para criar contexto. (Erro:"},
    {-6, "Erro ao criar objeto GDI.  (Erro:"},
    {-5, "Parametro com valor nulo. (Erro:"},
    {-2, "Dll Finger não está inicializada. (Erro:"},
    {-1, "Falha ao inicializar Finger. (Erro:"},
};

} // namespace

// Each handler captures this, so the control reaches the driver only while these are set; the
// destructor clears all three. The plug and unplug handlers pass the driver itself as Sender.
TFingerGriaule::TFingerGriaule(std::shared_ptr<TGrFingerXCtrl> controle, TCaixaMensagem caixaMensagem)
    : FGrFingerXCtrl(std::move(controle)), caixaMensagem_(std::move(caixaMensagem)) {
    FGrFingerXCtrl->OnSensorPlug = [this](const std::string& id) { disparaSensorPlugado(*this, id); };
    FGrFingerXCtrl->OnSensorUnplug = [this](const std::string& id) { disparaSensorDesplugado(*this, id); };
    FGrFingerXCtrl->OnImageAcquired = [this](const std::string& id, int width, int height,
                                             const std::vector<std::uint8_t>& raw,
                                             int res) { ImagemAdquirida(id, width, height, raw, res); };
}

// Capture is finalized first, and no event is raised after CapFinalize returns. So by the time the
// handlers holding this are cleared, no event can be in flight through them.
TFingerGriaule::~TFingerGriaule() {
    FGrFingerXCtrl->CapFinalize();
    FGrFingerXCtrl->Finalize();
    // The matcher may still hold the control: nothing of this driver is reached through it any more.
    FGrFingerXCtrl->OnSensorPlug = nullptr;
    FGrFingerXCtrl->OnSensorUnplug = nullptr;
    FGrFingerXCtrl->OnImageAcquired = nullptr;
}

// When no message box callback was given, the text goes to the operator log, so initialization
// failures and the version are still recorded.
void TFingerGriaule::caixa(const std::string& texto) {
    if (caixaMensagem_)
        caixaMensagem_(texto);
    else
        escreveLog(texto);
}

// Linear search in which the first entry with the code wins. Example: -108 gives "Erro ao extrair
// template. (Erro:-108)", while an unlisted 3 gives "Erro:(3)".
std::string TFingerGriaule::mensagemErro(int codigo) {
    for (const TextoErro& t : kTextosErro)
        if (t.codigo == codigo)
            return t.texto + std::to_string(codigo) + ")";
    return "Erro:(" + std::to_string(codigo) + ")";
}

// Ids for which ehLeitorArquivo holds are ignored here: they get no entry, no context and no plug
// event.
void TFingerGriaule::disparaSensorPlugado(TFingerComum&, const std::string& idSensor) {
    if (ehLeitorArquivo(idSensor))
        return;
    FLstSensoresEscopo.CriaNovo(idSensor);
    TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(idSensor);
    // A reader already listed keeps its context; one without a context (a new one, or one whose context
    // could not be made before) gets one now. A reader without a context could never be matched: it is
    // not kept, the operator is told, and a later plug event tries again.
    if (entrada->context == 0) {
        int contexto = 0;
        const int rc = FGrFingerXCtrl->CreateContext(contexto);
        // A call that reports GRX_OK but leaves the context at 0 counts as a failure too. It is
        // shown with the GRX_CONTEXTO_NAO_CRIADO text; otherwise the control's own code is shown.
        if (rc != GRX_OK || contexto == 0) {
            FLstSensoresEscopo.Deleta(idSensor);
            disparaMsg(idSensor, mensagemErro(rc != GRX_OK ? rc : GRX_CONTEXTO_NAO_CRIADO));
            return;
        }
        // The control hands contexts out as int and the entry keeps them unsigned; every use casts
        // back to int.
        entrada->context = static_cast<std::uint32_t>(contexto);
    }
    // Announced again when already listed: the orchestration restarts capture on it (the control may
    // have lost it), and its device list does not grow.
    levantaSensorPlugado(idSensor);
}

// The context is destroyed before the entry is deleted, because the entry is where its id is kept.
// The unplug event is raised even for an id that was never listed, such as one refused for lack of
// a context.
void TFingerGriaule::disparaSensorDesplugado(TFingerComum&, const std::string& idSensor) {
    if (TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(idSensor)) {
        if (entrada->context != 0)
            FGrFingerXCtrl->DestroyContext(static_cast<int>(entrada->context));
        FLstSensoresEscopo.Deleta(idSensor);
    }
    levantaSensorDesplugado(idSensor);
}

// Gives 0 for an unknown reader, and callers pass that 0 on to the control as the context.
std::uint32_t TFingerGriaule::contextoDe(const std::string& idSensor) {
    const TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(idSensor);
    return entrada ? entrada->context : 0;
}

// CapInitialize is tried even when Initialize fails, so each failure is shown on its own. The plug
// events start with CapInitialize, and the constructor has already bound their handlers by then.
void TFingerGriaule::inicializa() {
    int rc = FGrFingerXCtrl->Initialize();
    if (rc != GRX_OK)
        caixa("Erro FGrFingerXCtrl.Initialize cod: " + std::to_string(rc));
    rc = FGrFingerXCtrl->CapInitialize();
    if (rc != GRX_OK)
        caixa("Erro FGrFingerXCtrl.CapInitialize cod: " + std::to_string(rc));
}

// The version bytes are formatted as numbers, so 4 and 5 give "Versão = 4.5.". Both start at 0, so
// a control that fills in nothing shows "Versão = 0.0.".
void TFingerGriaule::Info() {
    std::uint8_t major = 0, minor = 0;
    FGrFingerXCtrl->GetGrFingerVersion(major, minor);
    caixa("Versão = " + std::to_string(major) + "." + std::to_string(minor) + ".");
}

// Localiza(0) is the first listed reader, and capture starts on the entry's own id, which covers
// the empty-id case. The parameters are written to the reader's context before capture starts, so
// they are in place before any image arrives.
void TFingerGriaule::IniciarCaptura(const std::string& idSensor, int identificacaoThreshold) {
    TSensorEscopo* entrada =
        idSensor.empty() ? FLstSensoresEscopo.Localiza(0) : FLstSensoresEscopo.Localiza(idSensor);
    if (!entrada)
        return;
    FGrFingerXCtrl->SetIdentifyParameters(identificacaoThreshold, kRotacaoPadrao,
                                          static_cast<int>(entrada->context));
    FGrFingerXCtrl->CapStartCapture(entrada->IdSensor);
}

// The id goes straight to the control: unlike IniciarCaptura, an empty id is not resolved to the
// first reader here.
void TFingerGriaule::ParaCaptura(const std::string& idSensor) {
    FGrFingerXCtrl->CapStopCapture(idSensor);
}

// The last ParaCaptura leaves the reader stopped. The threshold 45 written by IniciarCaptura stays
// in the reader's context, so a caller wanting capture again must start it with its own threshold.
void TFingerGriaule::identificaSensor(const std::string& idSensor) {
    for (int i = 0; i < 3; ++i) {
        ParaCaptura(idSensor);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPiscaMs));
        IniciarCaptura(idSensor, 45);
    }
    ParaCaptura(idSensor);
}

// True only when the control returns GRX_OK. An unknown reader sends context 0 to the control.
bool TFingerGriaule::EscreveConfiguracaoIdentificacao(const std::string& idSensor, int identificacaoThreshold,
                                                      int Rotacao) {
    return FGrFingerXCtrl->SetIdentifyParameters(identificacaoThreshold, Rotacao,
                                                 static_cast<int>(contextoDe(idSensor))) == GRX_OK;
}

void TFingerGriaule::LerThresholdIdentificacao(const std::string& idSensor, int& identificacaoThreshold,
                                               int& Rotacao) {
    FGrFingerXCtrl->GetIdentifyParameters(identificacaoThreshold, Rotacao,
                                          static_cast<int>(contextoDe(idSensor)));
}

// Only the image kept by ImagemAdquirida is saved. A reader that has captured nothing yet produces
// no file and no message.
void TFingerGriaule::SalvarBMP(const std::string& Path, const std::string& SensorId) {
    const TSensorEscopo* entrada =
        SensorId.empty() ? FLstSensoresEscopo.Localiza(0) : FLstSensoresEscopo.Localiza(SensorId);
    if (!entrada || entrada->raw.img.empty())
        return;
    const int rc = FGrFingerXCtrl->CapSaveRawImageToFile(entrada->raw.img, entrada->raw.width,
                                                         entrada->raw.Height, Path, kFormatoBmp);
    if (rc != GRX_OK)
        disparaMsg(entrada->IdSensor, mensagemErro(rc));
}

// tamanho tells the control how much room the buffer has, and the control rewrites it to the
// template's size. A negative or overlong size counts as a failure even when the quality is not
// negative. Example: quality 80 with tamanho -1 empties the template and returns GRX_ERRO_EXTRAIR.
int TFingerGriaule::extraiTemplate(TSensorEscopo& SensorEscopo) {
    std::vector<std::uint8_t> buffer(TTemplateFinger::kCapacidade);
    int tamanho = static_cast<int>(buffer.size());
    const int qualidade = FGrFingerXCtrl->Extract(
        SensorEscopo.raw.img, SensorEscopo.raw.width, SensorEscopo.raw.Height, SensorEscopo.raw.Res,
        buffer.data(), tamanho, static_cast<int>(SensorEscopo.context));
    if (qualidade < 0 || tamanho < 0 || static_cast<std::size_t>(tamanho) > buffer.size()) {
        SensorEscopo.Template.limpaTpt();
        return qualidade < 0 ? qualidade : GRX_ERRO_EXTRAIR;
    }
    SensorEscopo.Template.defineTpt(buffer.data(), static_cast<std::size_t>(tamanho));
    return qualidade;
}

// With no view bound to the reader, the control is not called at all. The biometric picture draws
// the template currently in the entry, so it must run after extraction.
void TFingerGriaule::exibeImagem(TSensorEscopo& SensorEscopo) {
    const std::vector<TImage*> imagens = imagensDe(SensorEscopo.IdSensor);
    if (imagens.empty())
        return;
    TBitmap32 figura;
    const TRawImage& raw = SensorEscopo.raw;
    const int rc = FExibirInfoBiometricas
                       ? FGrFingerXCtrl->BiometricDisplay(SensorEscopo.Template.tpt(), raw.img, raw.width,
                                                          raw.Height, raw.Res, figura, -1)
                       : FGrFingerXCtrl->CapRawImageToHandle(raw.img, raw.width, raw.Height, figura);
    // A negative code or an empty picture leaves every view showing its previous image.
    if (rc < 0 || figura.vazio())
        return;
    for (TImage* imagem : imagens)
        imagem->pinta(figura, std::string());
}

// The image fields are stored on the entry first because extraiTemplate reads them from there. An
// image for an unlisted reader is dropped without any event.
void TFingerGriaule::ImagemAdquirida(const std::string& idSensor, int width, int height,
                                     const std::vector<std::uint8_t>& rawImage, int res) {
    TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(idSensor);
    if (!entrada)
        return;
    entrada->raw.Height = height;
    entrada->raw.width = width;
    entrada->raw.Res = res;
    entrada->raw.img = rawImage;
    const int qualidade = extraiTemplate(*entrada);
    // The capture is still announced (the matcher finds nobody for an empty template); the operator
    // learns why this finger was not read.
    if (qualidade < 0)
        disparaMsg(idSensor, mensagemErro(qualidade));
    try {
        exibeImagem(*entrada);
    } catch (...) {
        // A view that fails to paint does not stop the capture from being announced.
    }
    // Listeners receive the quality or the negative code, so they can tell a failed extraction
    // apart. The entry holds the new image and the new (possibly empty) template.
    if (FOnImagemCapturada)
        FOnImagemCapturada(*this, idSensor, qualidade, *entrada);
}

} // namespace velmar
