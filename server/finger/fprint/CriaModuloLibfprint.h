// The fingerprint module with the libfprint driver and matcher.
#pragma once

#include "finger/TDMFinger.h"

#include <memory>

namespace velmar {

class MainLoop;
class TDM;

// Create and destroy on loop's thread, which must outlive the module; DM2 = nullptr means the
// process-wide DM().
std::unique_ptr<TDMFinger> criaModuloLibfprint(FingerHost& host, MainLoop& loop, TDM* DM2 = nullptr);

} // namespace velmar
