// The common part of every reader driver: events, image-view relations.
#include "TFingerComum.h"

#include "base/TextRules.h"

#include <algorithm>

namespace velmar {

void TFingerComum::disparaMsg(const std::string& idSensor, const std::string& Msg) {
    if (fOnMsg)
        fOnMsg(*this, idSensor, Msg);
}

// A pair counts as already related only when both the id and the view match, so one view can be
// related to several readers and one reader to several views. Repeating a call adds nothing.
void TFingerComum::RelacionaImage(TImage& Image, const std::string& idSensor) {
    const std::pair<std::string, TImage*> par{idSensor, &Image};
    if (std::find(strlstTImage.begin(), strlstTImage.end(), par) == strlstTImage.end())
        strlstTImage.push_back(par);
}

void TFingerComum::DesrelacionaImage(TImage& Image, const std::string& idSensor) {
    // Only the first match is removed. RelacionaImage never stores a pair twice, so that match is
    // the only one.
    const auto it = std::find(strlstTImage.begin(), strlstTImage.end(), std::pair{idSensor, &Image});
    if (it != strlstTImage.end())
        strlstTImage.erase(it);
}

bool TFingerComum::has(Ability ability) {
    switch (ability) {
    case Ability::Capture:
        return capture() != nullptr;
    case Ability::Blink:
        return blink() != nullptr;
    case Ability::Snapshot:
        return snapshot() != nullptr;
    case Ability::Tuning:
        return tuning() != nullptr;
    case Ability::Version:
        return version() != nullptr;
    case Ability::CaptureMode:
        return captureMode() != nullptr;
    case Ability::Enrolment:
        return enrolment() != nullptr;
    }
    // Every enumerator returns inside the switch, so this is reached only by a value cast from
    // outside the enum.
    return false;
}

std::vector<TImage*> TFingerComum::imagensDe(const std::string& idSensor) const {
    std::vector<TImage*> saida;
    for (const auto& [id, imagem] : strlstTImage)
        if (id == idSensor)
            saida.push_back(imagem);
    return saida;
}

void TFingerComum::desenhaNasImagens(const std::string& idSensor, const TBitmap32& quadro,
                                     const std::string& legenda) {
    // imagensDe builds a separate vector, so the views are painted from that copy in the order
    // they were related.
    for (TImage* imagem : imagensDe(idSensor))
        imagem->pinta(quadro, legenda);
}

bool TFingerComum::ehLeitorArquivo(const std::string& idSensor) {
    // The comparison ignores case: "FILE", "file" and "File" all match.
    return text::equalsNoCase(idSensor, "FILE");
}

void TFingerComum::levantaSensorPlugado(const std::string& idSensor) {
    // The "FILE" pseudo reader is filtered only here; levantaSensorDesplugado raises for any id.
    if (ehLeitorArquivo(idSensor) || !FOnSensorPlug)
        return;
    // The entry is looked up by id, and no event is raised when the list has none.
    if (TSensorEscopo* entrada = FLstSensoresEscopo.Localiza(idSensor))
        FOnSensorPlug(*this, *entrada);
}

void TFingerComum::levantaSensorDesplugado(const std::string& idSensor) {
    if (FOnSensorUnPlug)
        FOnSensorUnPlug(*this, idSensor);
}

} // namespace velmar
