// The command-line administration of a data folder: API keys. Runs beside a running program (every
// change is an atomic file write the program notices) and ends.
#pragma once

#include "ProgramOptions.h"

#include <cstdio>

namespace velmar {

// Runs the command options names against the program folder; returns the exit status (0 done, 1
// failed with the reason on err).
int runAdminCommand(const ProgramOptions& options, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace velmar
