// The fingerprint module of the reader make chosen in CONFIG/LEITOR_DIGITAL.
#pragma once

#include "FingerLibraries.h"
#include "finger/TDMFinger.h"

#include <memory>

namespace velmar {

// "libfprint": every reader libfprint supports; "futronic" or no setting: the maker's libraries. Another
// value is logged and runs the default make. Create on the main loop's thread.
std::unique_ptr<TDMFinger> criaModuloFinger(FingerHost& host, const FingerLibraries& bibliotecas,
                                            bool simulate);

} // namespace velmar
