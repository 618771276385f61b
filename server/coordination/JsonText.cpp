// Small readings of JSON values.
#include "JsonText.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace velmar {

// Depth counts nested arrays and objects, with the outermost at 1. With maxDepth 2, [[1]] passes
// and [[[1]]] fails, since its third array reaches 2 + 1. maxDepth 0 rejects any array or object,
// and a scalar passes at any limit. A stack of pointers stands in for recursion.
bool jsonValueDepthWithin(const nlohmann::ordered_json& valor, std::size_t maxDepth) {
    std::vector<std::pair<const nlohmann::ordered_json*, std::size_t>> pending{{&valor, 0}};
    while (!pending.empty()) {
        const auto [v, depth] = pending.back();
        pending.pop_back();
        if (!v->is_structured())
            continue;
        if (depth + 1 > maxDepth)
            return false;
        for (const auto& child : *v)
            pending.emplace_back(&child, depth + 1);
    }
    return true;
}

std::string jsonAsText(const nlohmann::ordered_json& valor) {
    if (valor.is_string())
        return valor.get<std::string>();
    return valor.dump();
}

// A float is cut towards zero before the range test, so 2.9 gives 2 and -2.9 gives -2, while NaN
// or an infinity gives none. An unsigned 3000000000 is above the int maximum and gives none.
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
