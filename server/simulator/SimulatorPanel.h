// The simulator's panel: one self-contained HTML page (inline style and script, nothing fetched from
// elsewhere) that shows and drives the virtual controllers through the control API.
#pragma once

#include <string_view>

namespace velmar {

std::string_view simulatorPanelPage();

} // namespace velmar
