// What every reader driver offers the fingerprint module: the plugged readers, the events, the few
// operations every make has, and the optional abilities only some makes have.
#pragma once

#include "ReaderBlink.h"
#include "ReaderCapture.h"
#include "ReaderCaptureMode.h"
#include "ReaderEnrolment.h"
#include "ReaderSnapshot.h"
#include "ReaderTuning.h"
#include "ReaderVersion.h"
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

    // --- What every driver implements (the make-specific behaviour).
    // The operator text for a result code of the make's library; empty when there is nothing to report.
    virtual std::string mensagemErro(int codigo) = 0;
    // Bring the list up to date for one reader and raise the plugged / unplugged event.
    virtual void disparaSensorPlugado(TFingerComum& Sender, const std::string& idSensor) = 0;
    virtual void disparaSensorDesplugado(TFingerComum& Sender, const std::string& idSensor) = 0;
    // Starts the make's library and capture; called once, after the handlers are set.
    virtual void inicializa() = 0;

    // --- What only some makes can do. Each ability is a small interface of its own, reached through
    // its accessor: nullptr when the driver does not have it, so a caller asks instead of downcasting
    // to a make and no driver carries stubs for what its readers cannot do.
    enum class Ability : unsigned {
        Capture,     // ReaderCapture: capture started and stopped per reader
        Blink,       // ReaderBlink: the reader shows itself
        Snapshot,    // ReaderSnapshot: the last image saved to a file
        Tuning,      // ReaderTuning: threshold and rotation per reader
        Version,     // ReaderVersion: the library's version shown
        CaptureMode, // ReaderCaptureMode: identification and enrolment captures
        Enrolment,   // ReaderEnrolment: the library enrols by itself
    };
    virtual ReaderCapture* capture() { return nullptr; }
    virtual ReaderBlink* blink() { return nullptr; }
    virtual ReaderSnapshot* snapshot() { return nullptr; }
    virtual ReaderTuning* tuning() { return nullptr; }
    virtual ReaderVersion* version() { return nullptr; }
    virtual ReaderCaptureMode* captureMode() { return nullptr; }
    virtual ReaderEnrolment* enrolment() { return nullptr; }
    // Whether the driver has the ability (its accessor answers).
    bool has(Ability ability);

    // --- Common behaviour.
    // Raises fOnMsg(*this, idSensor, Msg) when set: problems reach the operator this way, never as
    // exceptions out of a driver.
    virtual void disparaMsg(const std::string& idSensor, const std::string& Msg);
    virtual std::string pegaSerialNumber(const std::string& idSensor) { return idSensor; }
    // Relates a view to a reader id, unless exactly that pair is already related.
    virtual void RelacionaImage(TImage& Image, const std::string& idSensor);
    // Removes the first relation of exactly this pair.
    virtual void DesrelacionaImage(TImage& Image, const std::string& idSensor);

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
