// Feeds arbitrary text to the profile reader and looks up a few keys.
#include "platform/ProfileFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const skrivo::ProfileFile p = skrivo::ProfileFile::parse(text);
    (void)p.getString("Menus", "New", "New ...", 50);
    (void)p.getString("dialogs", "OK", "OK", 1);
    (void)p.getInt("S", "n", 0);
    return 0;
}
