// The program's one network core, shared by whoever needs it: made on first use, gone when the last
// holder lets go, so servers and clients built in different places share one event loop.
#pragma once

#include "NetworkCore.h"

#include <memory>

namespace velmar::net {

// The core alive now, or a new one sized to the cores. Hold the pointer for as long as anything built
// on the core exists, and never let the last one go on an I/O thread (the destructor joins them).
std::shared_ptr<NetworkCore> sharedNetworkCore();

} // namespace velmar::net
