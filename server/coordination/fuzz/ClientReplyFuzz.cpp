// Feeds arbitrary reply bodies to the reply parser: it either reads a reply or throws InvalidReply.
#include "coordination/ClientReply.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view corpo(reinterpret_cast<const char*>(data), size);
    try {
        const velmar::ClientReply r = velmar::parseClientReply(corpo);
        // A body without any object leaves the defaults.
        if (corpo.find('{') == std::string_view::npos && (r.txttempo != 2000 || r.nRele != 0 || r.erro))
            __builtin_trap();
    } catch (const velmar::InvalidReply&) {
    }
    return 0;
}
