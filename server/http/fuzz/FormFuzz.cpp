// Feeds arbitrary bodies to the form parser and the web module's dispatch.
#include "http/FormFields.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto form = velmar::FormFields::parse(body);
    int value = 0;
    (void)form.text("numeroSerie");
    (void)form.lenientInt("nRele");
    (void)form.strictInt("idxDedo", value);
    return 0;
}
