// The running program: start-up in order, the main loop until SIGINT or SIGTERM, shutdown in order.
#pragma once

#include "ProgramOptions.h"

namespace velmar {

class VelmarProgram {
public:
    explicit VelmarProgram(ProgramOptions options);
    // Returns the process exit code.
    int run();

private:
    ProgramOptions options_;
};

} // namespace velmar
