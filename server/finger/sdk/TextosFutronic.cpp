// Result code texts of the algorithm library, in one table.
#include "TextosFutronic.h"

#include <array>

namespace velmar {

namespace {

// One row per result code: the English text and the operator's Portuguese text.
struct Texto {
    std::int64_t codigo;
    const char* sdk;
    const char* finger;
};

// Codes 0 to 11 and 201 to 208. Code 8 has an empty operator text, and code 10 is empty in both
// columns. So textoErroSDK(10) returns "" rather than the unknown-code text: the fallback applies
// only to codes with no row. The 20 in the type must equal the number of rows.
constexpr std::array<Texto, 20> kTextos{{
    {0, "No errors", "Finger OK"},
    {1, "Unknown error code", "codigo de erro desconhecido"},
    {2, "No memory", "sem memória"},
    {3, "Invalid argument function call", "Invalid argument function call"},
    {4, "Repetition use some object (service)", "Repetition use some object (service)"},
    {5, "Sample is not correspond purpose", "Sample is not correspond purpose"},
    {6, "Internal SDK error", "Internal SDK error"},
    {7, "Unable to capture", "Unable to capture"},
    {8, "Operation canceled by User", ""},
    {9, "Number of retries is overflow", "Numero de tentativas excedida, reconecte o finger"},
    {10, "", ""},
    {11, "Source sampling is inconsistent", "Digital inconsistente"},
    {201, "Frame source not set", "Frame source não foi definido"},
    {202, "Device not connected", "Finger não está conectado"},
    {203, "Device failure", "Finger falhou"},
    {204, "Empty frame was returned", "Empty frame was returned"},
    {205, "Fake finger was detected", "dedo falso detectado"},
    {206, "Incompatible hardware detected", "Incompatible hardware detected"},
    {207, "Upgrade the device firmware", "Upgrade the device firmware"},
    {208, "Frame source has been changed", "Frame source has been changed"},
}};

// Linear search in which the first row with the code wins. nullptr means the code has no row, and
// each caller then picks its own language's fallback.
const Texto* procura(std::int64_t codigo) {
    for (const auto& t : kTextos)
        if (t.codigo == codigo)
            return &t;
    return nullptr;
}

} // namespace

std::string textoErroSDK(std::int64_t codigo) {
    const Texto* t = procura(codigo);
    return t ? t->sdk : "Unknown error code";
}

std::string textoErroFinger(std::int64_t codigo) {
    const Texto* t = procura(codigo);
    return t ? t->finger : "Erro desconhecido";
}

} // namespace velmar
