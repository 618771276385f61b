// VelmarSrv's entry: parses the command line, prepares the data folder and runs the program.
#include "ProgramOptions.h"
#include "VelmarProgram.h"

#include <cstdlib>

int main(int argc, char** argv) {
    // The libfprint reader driver runs GLib's global default context on a thread of its own; the window
    // front must not dispatch that context on its thread too, so Qt uses its own event dispatcher.
    ::setenv("QT_NO_GLIB", "1", 0);
    int exitCode = 0;
    const auto options = velmar::parseProgramOptions(argc, argv, exitCode);
    if (!options)
        return exitCode;
    return velmar::VelmarProgram(*options).run();
}
