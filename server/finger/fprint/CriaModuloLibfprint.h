// The fingerprint module with the libfprint driver and matcher.
#pragma once

#include "finger/TDMFinger.h"

#include <memory>

namespace velmar {

class TDM;

// Create and destroy on the main loop's thread; DM2 = nullptr means the process-wide DM().
std::unique_ptr<TDMFinger> criaModuloLibfprint(FingerHost& host, TDM* DM2 = nullptr);

} // namespace velmar
