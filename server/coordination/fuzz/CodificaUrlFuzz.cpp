// Feeds arbitrary addresses to codificaURL and checks what comes out: no blank, control character,
// '#', '*', '<', '>', '[' or ']' is left, every '%' starts an escape, and the result is valid UTF-8.
#include "base/TextEncoding.h"
#include "coordination/UrlEncoding.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string entrada(reinterpret_cast<const char*>(data), size);
    const std::string saida = velmar::codificaURL(entrada);
    if (!velmar::text::isValidUtf8(saida))
        __builtin_trap();
    for (std::size_t i = 0; i < saida.size(); ++i) {
        const auto c = static_cast<unsigned char>(saida[i]);
        if (c < 33 || c == '#' || c == '*' || c == '<' || c == '>' || c == '[' || c == ']')
            __builtin_trap();
        if (c == '%' && (i + 2 >= saida.size() || !std::isxdigit(static_cast<unsigned char>(saida[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(saida[i + 2]))))
            __builtin_trap();
    }
    // Form and request-line encodings leave nothing but printable ASCII.
    for (char c : velmar::escapeNonAsciiBytes(saida) + velmar::encodeFormField(entrada))
        if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126)
            __builtin_trap();
    return 0;
}
