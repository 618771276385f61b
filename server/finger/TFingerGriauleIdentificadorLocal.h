// The matcher that compares with the second make's reader control, inside the matching context of the
// reader the finger was captured on: one control call per stored template, in list order; the first
// accepted one wins.
#pragma once

#include "TFingerIdentificadorComum.h"
#include "TGrFingerXCtrl.h"

#include <memory>

namespace velmar {

class TFingerGriauleIdentificadorLocal : public TFingerIdentificadorComum {
public:
    // The control is the reader driver's; the matcher uses it and leaves it to the driver.
    explicit TFingerGriauleIdentificadorLocal(std::shared_ptr<TGrFingerXCtrl> GrFingerXCtrl,
                                              TDM* DM2 = nullptr);

    // Clears the entry's user and finger index; prepares its template as the probe in the entry's
    // context and compares it with every stored template with bytes, in list order. The first match
    // writes the stored template's user, finger index, resolution and Rigidez into the entry's Template;
    // its bytes stay the captured ones. A control failure ends the walk with nobody matched.
    bool identificar(TSensorEscopo& SensorEscopo) override;
    // Whether the captured template matches one of the user's templates in the store (not the list),
    // tried in store order in the entry's context. Runs without the matcher's lock.
    bool Autenticar(const std::string& Usuario, TSensorEscopo& SensorEscopo) override;

private:
    std::shared_ptr<TGrFingerXCtrl> FGrFingerXCtrl;
};

} // namespace velmar
