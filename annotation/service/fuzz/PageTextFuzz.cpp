// Feeds arbitrary text to the page-text reader (through a set without a window), writes the set back and
// reads that again: the second reading must give the same text.
#include "service/AnnotationSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    skrivo::AnnotationSet first(nullptr, 0, nullptr, "");
    first.readPageText(text);
    const std::string written = first.pageText();
    skrivo::AnnotationSet second(nullptr, 0, nullptr, "");
    second.readPageText(written);
    if (second.pageText() != written)
        std::abort();
    return 0;
}
