// The re-entrant lock of the system: the thread that holds it may take it again.
#pragma once

#include <mutex>

namespace velmar {

using CriticalSection = std::recursive_mutex;
using CriticalSectionGuard = std::lock_guard<std::recursive_mutex>;

} // namespace velmar
