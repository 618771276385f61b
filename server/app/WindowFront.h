// Loads the window mode's module (Qt lives only there) and creates its front.
#pragma once

#include "ui/ProgramFront.h"

#include <memory>
#include <string>

namespace velmar {

// The window front, or nullptr with error filled when the module cannot be loaded. The module is
// looked for beside the program (build tree), then in the installed module folder.
std::unique_ptr<ProgramFront> loadWindowFront(std::string& error);

} // namespace velmar
