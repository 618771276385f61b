// How deeply a JSON text nests, measured before it is parsed: outside JSON (processing-page replies,
// remote requests, simulator requests) is refused past a fixed depth, so that no recursive walk over a
// parsed value (copy, dump, comparison) can run out of stack on a hostile text.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmar {

// Deeper than any message this program exchanges, shallow enough for any recursive walk.
inline constexpr std::size_t kMaxJsonDepth = 64;

// True when no array or object in text nests deeper than maxDepth (brackets inside strings do not
// count). Does not check that text is valid JSON; the parser does that afterwards.
bool jsonNestingWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

} // namespace velmar
