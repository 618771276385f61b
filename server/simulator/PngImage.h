// A grey image as a PNG file in memory (libpng), for the simulator's frame view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmar {

// The PNG bytes of a width x height grey image (rows from the top); throws std::runtime_error when
// libpng fails.
std::string pngCinza(int width, int height, const std::vector<std::uint8_t>& grey);

} // namespace velmar
