// Small readings of JSON values.
#include "JsonText.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace velmar {

std::string jsonAsText(const nlohmann::ordered_json& valor) {
    if (valor.is_string())
        return valor.get<std::string>();
    return valor.dump();
}

std::optional<int> jsonParaInteiro(const nlohmann::ordered_json& valor) {
    constexpr auto minimo = std::numeric_limits<int>::min();
    constexpr auto maximo = std::numeric_limits<int>::max();
    if (valor.is_number_unsigned()) {
        const auto v = valor.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(maximo))
            return std::nullopt;
        return static_cast<int>(v);
    }
    if (valor.is_number_integer()) {
        const auto v = valor.get<std::int64_t>();
        if (v < minimo || v > maximo)
            return std::nullopt;
        return static_cast<int>(v);
    }
    if (valor.is_number_float()) {
        const double v = std::trunc(valor.get<double>());
        if (!std::isfinite(v) || v < minimo || v > maximo)
            return std::nullopt;
        return static_cast<int>(v);
    }
    return std::nullopt;
}

} // namespace velmar
