// The fingerprint module over libfprint.
#include "CriaModuloLibfprint.h"

#include "TFingerLibfprint.h"
#include "TFingerLibfprintIdentificador.h"

namespace velmar {

std::unique_ptr<TDMFinger> criaModuloLibfprint(FingerHost& host, MainLoop& loop, TDM* DM2) {
    auto leitor = std::make_unique<TFingerLibfprint>(loop);
    // The matcher keeps a reference to the reader and publishes its gallery to it. Moving the
    // unique_ptr into TDMFinger moves ownership only, so the reference stays valid.
    auto identificador = std::make_unique<TFingerLibfprintIdentificador>(*leitor, DM2);
    return std::make_unique<TDMFinger>(host, std::move(leitor), std::move(identificador), true);
}

} // namespace velmar
