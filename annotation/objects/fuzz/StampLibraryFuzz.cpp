// Fuzz target: any bytes as a stamp library file; what is read must write back as a file that reads the same.
#include "objects/StampLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const skrivo::StampLibrary first =
        skrivo::StampLibrary::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (first.entries.size() > skrivo::StampLibrary::maxEntries)
        std::abort();
    const std::string text = first.text();
    const skrivo::StampLibrary second = skrivo::StampLibrary::parse(text);
    if (second.entries.size() != first.entries.size() || second.text() != text)
        std::abort();
    return 0;
}
