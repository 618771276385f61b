// Feeds arbitrary bytes to the INI reader and checks that what it writes reads back the same.
#include "config/IniDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto doc = velmar::IniDocument::parse(text);
    const auto first = doc.get("CONFIG", "CACHE");
    doc.set("CONFIG", "PORTA_TCP", "8080\nCACHE=9");
    const auto again = velmar::IniDocument::parse(doc.serialize());
    if (again.get("CONFIG", "PORTA_TCP") != std::optional<std::string>("8080 CACHE=9"))
        std::abort();
    if (again.get("CONFIG", "CACHE") != first)
        std::abort();
    return 0;
}
