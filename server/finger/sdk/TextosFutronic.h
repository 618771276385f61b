// The texts of the algorithm library's result codes: English (status messages, matcher errors) and
// Portuguese (what the operator reads).
#pragma once

#include <cstdint>
#include <string>

namespace velmar {

// The English text of a result code; "Unknown error code" for a code without one.
std::string textoErroSDK(std::int64_t codigo);
// The Portuguese text of a result code; empty for a cancelled capture (nothing to report).
std::string textoErroFinger(std::int64_t codigo);

} // namespace velmar
