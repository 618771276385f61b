// One controller command: pulse a relay for a time, then show a text for a time.
#pragma once

#include <cstdint>
#include <string>

namespace velmar {

struct TComandoPLC {
    // Relay to pulse, 1 or 2; any other value (0 for commands without a relay) pulses nothing.
    std::int32_t nRele = 0;
    // Pulse time in the controller's own unit; only its low 16 bits reach the controller.
    std::int32_t releTempo = 0;
    // Milliseconds the text stays; 0 or less: it stays until the next text.
    std::int32_t textoTempo = 0;
    // Shown on display lines 1 to 3 (60 characters, UTF-8); empty leaves the display alone.
    std::string texto;
};

} // namespace velmar
