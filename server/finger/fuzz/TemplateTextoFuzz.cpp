// Feeds arbitrary text to the template text reader: it either refuses the text or gives a template that
// is written back and read again unchanged.
#include "finger/TemplateTexto.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    velmar::TTemplateFinger t;
    try {
        t = velmar::templateDeTexto(texto);
    } catch (const velmar::TemplateTextoInvalido&) {
        return 0;
    }
    if (t.tamanho() < 0 || static_cast<std::size_t>(t.tamanho()) > velmar::TTemplateFinger::kCapacidade)
        std::abort();
    // What was read writes back to a text that reads the same (finger indexes that lose digits aside).
    if (t.IndiceDedo >= 0 && t.IndiceDedo < 100) {
        const auto again = velmar::templateDeTexto(velmar::templateParaTexto(t));
        if (!(again == t))
            std::abort();
    }
    return 0;
}
