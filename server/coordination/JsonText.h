// Small readings of JSON values shared by the reply and request handling.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmar {

// A value read as text: a string's content, a number's written form, anything else its JSON text.
std::string jsonAsText(const nlohmann::ordered_json& valor);

// The whole-number value of a JSON number (a fraction is cut off towards zero); none when the value
// is not a number or does not fit a 32-bit integer.
std::optional<int> jsonParaInteiro(const nlohmann::ordered_json& valor);

// True when no array or object inside valor nests deeper than maxDepth; walks without recursion, so it
// is safe on any value, however it was built.
bool jsonValueDepthWithin(const nlohmann::ordered_json& valor, std::size_t maxDepth);

} // namespace velmar
