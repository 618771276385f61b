// What every reader driver offers the fingerprint module: the plugged readers, four events and the
// operations that start, stop and tune capture.
#pragma once

#include "TImage.h"
#include "TListaSensoresEscopo.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

class TFingerComum;

// The four events; one not set is skipped. All are raised on the main loop's thread.
using TMSG = std::function<void(TFingerComum& Sender, const std::string& idSensor, const std::string& Msg)>;
using TImagemCapturada = std::function<void(TFingerComum& Sender, const std::string& idSensor,
                                            int QualidadeImagem, TSensorEscopo& SensorEscopo)>;
using TSensorPlugado = std::function<void(TFingerComum& Sender, TSensorEscopo& SensorEscopo)>;
// Carries only the id: the entry is gone from the list when it is raised.
using TGrFingerXCtrlSensorUnplug = std::function<void(TFingerComum& ASender, const std::string& idSensor)>;
// A finger touched a reader during an enrolment that takes several touches: the enrolment is still
// going on, so its wait starts again.
using TToqueCadastro = std::function<void(TFingerComum& Sender, const std::string& idSensor)>;

class TFingerComum {
public:
    TFingerComum() = default;
    virtual ~TFingerComum() = default;
    TFingerComum(const TFingerComum&) = delete;
    TFingerComum& operator=(const TFingerComum&) = delete;

    TMSG fOnMsg;
    TImagemCapturada FOnImagemCapturada;
    TSensorPlugado FOnSensorPlug;
    TGrFingerXCtrlSensorUnplug FOnSensorUnPlug;
    TToqueCadastro FOnToqueCadastro;
    bool FExibirInfoBiometricas = true; // overlay the biometric details when an image is painted

    // --- What each driver implements (the make-specific behaviour).
    // The operator text for a result code of the make's library; empty when there is nothing to report.
    virtual std::string mensagemErro(int codigo) = 0;
    // Bring the list up to date for one reader and raise the plugged / unplugged event.
    virtual void disparaSensorPlugado(TFingerComum& Sender, const std::string& idSensor) = 0;
    virtual void disparaSensorDesplugado(TFingerComum& Sender, const std::string& idSensor) = 0;
    virtual void exibeImagem(TSensorEscopo& SensorEscopo) = 0;
    // Extracts the template of the entry's image into its Template: the quality, or a negative error.
    virtual int extraiTemplate(TSensorEscopo& SensorEscopo) = 0;
    // Starts the make's library and capture; called once, after the handlers are set.
    virtual void inicializa() = 0;
    virtual void Info() = 0;
    virtual void IniciarCaptura(const std::string& idSensor, int identificacaoThreshold) = 0;
    // Makes the reader show itself to a person (its light blinks).
    virtual void identificaSensor(const std::string& idSensor) = 0;
    virtual bool EscreveConfiguracaoIdentificacao(const std::string& idSensor, int identificacaoThreshold,
                                                  int Rotacao) = 0;
    virtual void LerThresholdIdentificacao(const std::string& idSensor, int& identificacaoThreshold,
                                           int& Rotacao) = 0;
    virtual void ParaCaptura(const std::string& idSensor) = 0;
    // Saves the last image of a reader (the first reader when SensorId is empty) to a file.
    virtual void SalvarBMP(const std::string& Path, const std::string& SensorId) = 0;

    // --- Common behaviour.
    // Raises fOnMsg(*this, idSensor, Msg) when set: problems reach the operator this way, never as
    // exceptions out of a driver.
    virtual void disparaMsg(const std::string& idSensor, const std::string& Msg);
    virtual std::string pegaSerialNumber(const std::string& idSensor) { return idSensor; }
    // Relates a view to a reader id, unless exactly that pair is already related.
    virtual void RelacionaImage(TImage& Image, const std::string& idSensor);
    // Removes the first relation of exactly this pair.
    virtual void DesrelacionaImage(TImage& Image, const std::string& idSensor);
    // Samples per enrolment; the base does nothing and reports false.
    virtual bool SetaNumDigitaisCadastro(int Num);
    // For readers whose library enrols by itself: the next captures on idSensor enrol this user's finger,
    // until terminaCadastro. Called on a request thread; the base does nothing.
    virtual void iniciaCadastro(const std::string& idSensor, const std::string& usuario, int idxDedo);
    virtual void terminaCadastro(const std::string& idSensor);
    // True while the enrolment capture being raised was refused by the reader itself as a finger it
    // already holds (main loop thread); the base never does that.
    virtual bool capturaDuplicada(const TSensorEscopo& SensorEscopo) const;

    TListaSensoresEscopo& LstSensoresEscopo() { return FLstSensoresEscopo; }
    const TListaSensoresEscopo& LstSensoresEscopo() const { return FLstSensoresEscopo; }
    // The views related to a reader id (exact comparison), in the order they were related.
    std::vector<TImage*> imagensDe(const std::string& idSensor) const;
    // Paints a frame into every view related to the reader id; nothing without relations.
    void desenhaNasImagens(const std::string& idSensor, const TBitmap32& quadro, const std::string& legenda);

    // The image-file source of some readers' controls announces itself as a reader called "FILE" (in any
    // case); it is never a plugged reader.
    static bool ehLeitorArquivo(const std::string& idSensor);

protected:
    // For drivers: raises FOnSensorPlug with the entry of idSensor, unless it is the "FILE" pseudo reader,
    // the entry is missing or no handler is set.
    void levantaSensorPlugado(const std::string& idSensor);
    // For drivers: raises FOnSensorUnPlug with the id when a handler is set.
    void levantaSensorDesplugado(const std::string& idSensor);

    TListaSensoresEscopo FLstSensoresEscopo;
    // (reader id, view) pairs; the views belong to the host.
    std::vector<std::pair<std::string, TImage*>> strlstTImage;
};

} // namespace velmar
