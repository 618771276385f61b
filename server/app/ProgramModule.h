// A module of the program (a shared object loaded at run time, kept loaded for the rest of the run): the
// window mode's and the libfprint reader make's, which map libraries only their own mode needs.
#pragma once

#include <string>

namespace velmar {

class ProgramModule {
public:
    // Loads fileName from beside the program (build tree), else from the installed module folder, and
    // returns its entry point; nullptr with error filled when the module or the entry is missing.
    static void* entryPoint(const char* fileName, const char* entryName, std::string& error);
};

} // namespace velmar
