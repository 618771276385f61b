// The matcher of the libfprint make: libfprint itself compares (on the reader, against the gallery the
// driver holds); this matcher keeps that gallery in step with the store and confirms that a print the
// reader matched is still enrolled.
#pragma once

#include "TFingerLibfprint.h"
#include "finger/TFingerIdentificadorComum.h"

namespace velmar {

class TFingerLibfprintIdentificador : public TFingerIdentificadorComum {
public:
    // DM2 = nullptr means the process-wide DM(). Hands the stored templates to the driver as its gallery.
    TFingerLibfprintIdentificador(TFingerLibfprint& leitor, TDM* DM2);

    void adicionaNaLista(TTemplateFinger Item) override;
    void removeDaLista(const std::string& Usuario) override;
    void removeDaLista(const std::string& Usuario, int indiceDedo) override;
    void AtualizaLista() override;
    // The reader's result is in the entry's Template (the matched print's row, or nothing): true and the
    // stored row's fields when that print is still in the list; otherwise the user is cleared. A print
    // deleted after the reader matched it forwards nothing.
    bool identificar(TSensorEscopo& SensorEscopo) override;

private:
    void publicaGaleria();

    TFingerLibfprint& leitor_;
};

} // namespace velmar
