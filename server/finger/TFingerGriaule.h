// The reader driver for readers served by the second make's reader control: the control announces the
// readers and captures on its own; the driver keeps one matching context per reader, extracts the
// template of every image that arrives and turns the control's events into the driver model's events.
#pragma once

#include "TFingerComum.h"
#include "TGrFingerXCtrl.h"

#include <functional>
#include <memory>
#include <string>

namespace velmar {

class TFingerGriaule : public TFingerComum,
                       public ReaderCapture,
                       public ReaderBlink,
                       public ReaderSnapshot,
                       public ReaderTuning,
                       public ReaderVersion {
public:
    // What the operator is shown in a message box (a log line when no window is shown).
    using TCaixaMensagem = std::function<void(const std::string& texto)>;

    // Takes the control (the matcher of this make uses the same one) and binds its three events. Without
    // caixaMensagem, boxes go to the operator log. Create, use and destroy on the main loop's thread.
    explicit TFingerGriaule(std::shared_ptr<TGrFingerXCtrl> controle, TCaixaMensagem caixaMensagem = nullptr);
    // CapFinalize, then Finalize.
    ~TFingerGriaule() override;

    // "<text of the code> (Erro:" + code + ")"; "Erro:(" + code + ")" for a code not in the table.
    std::string mensagemErro(int codigo) override;
    void disparaSensorPlugado(TFingerComum& Sender, const std::string& idSensor) override;
    void disparaSensorDesplugado(TFingerComum& Sender, const std::string& idSensor) override;
    // Paints the entry's image into every view related to its id: with the biometric details when
    // FExibirInfoBiometricas is set, else plain. Errors while painting are ignored.
    void exibeImagem(TSensorEscopo& SensorEscopo);
    // Extracts the template of the entry's raw image into its Template (emptied on failure): the
    // quality, or the control's negative code.
    int extraiTemplate(TSensorEscopo& SensorEscopo);
    // Initialize, then CapInitialize; each failure shown in a box with its code; both always tried.
    void inicializa() override;
    // The control's version in a box: "Versão = major.minor."
    void Info() override;
    // The reader idSensor (the first one when empty; nothing without readers): the threshold and a
    // rotation tolerance of 180 in its context, then capture starts on it.
    void IniciarCaptura(const std::string& idSensor, int identificacaoThreshold) override;
    // Three times: stop capture, 1200 ms, start with threshold 45; then stop once more. Blocks the calling
    // thread for 3.6 s.
    void identificaSensor(const std::string& idSensor) override;
    bool EscreveConfiguracaoIdentificacao(const std::string& idSensor, int identificacaoThreshold,
                                          int Rotacao) override;
    // Both values stay as they are when the reader or its context is unknown.
    void LerThresholdIdentificacao(const std::string& idSensor, int& identificacaoThreshold,
                                   int& Rotacao) override;
    void ParaCaptura(const std::string& idSensor) override;
    // The reader's last raw image (the first reader's when SensorId is empty) as a bitmap file; nothing
    // when it has none. A failure is told through the message event.
    void SalvarBMP(const std::string& Path, const std::string& SensorId) override;

    // The control enrols nothing by itself and captures whatever it is asked to: the orchestration
    // enrols the template of the next image, with no capture mode to switch.
    ReaderCapture* capture() override { return this; }
    ReaderBlink* blink() override { return this; }
    ReaderSnapshot* snapshot() override { return this; }
    ReaderTuning* tuning() override { return this; }
    ReaderVersion* version() override { return this; }

    // The control's image event: store the image, extract, paint, announce.
    void ImagemAdquirida(const std::string& idSensor, int width, int height,
                         const std::vector<std::uint8_t>& rawImage, int res);

    TGrFingerXCtrl& controle() { return *FGrFingerXCtrl; }
    std::shared_ptr<TGrFingerXCtrl> controleCompartilhado() { return FGrFingerXCtrl; }

    // The bitmap file format of CapSaveRawImageToFile; the rotation tolerance capture starts with.
    static constexpr int kFormatoBmp = GRX_FORMATO_BMP;
    static constexpr int kRotacaoPadrao = 180;
    // The wait between stop and start while a reader shows itself.
    static constexpr int kPiscaMs = 1200;

private:
    void caixa(const std::string& texto);
    std::uint32_t contextoDe(const std::string& idSensor);

    std::shared_ptr<TGrFingerXCtrl> FGrFingerXCtrl;
    TCaixaMensagem caixaMensagem_;
};

} // namespace velmar
