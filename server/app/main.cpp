// VelmarSrv's entry: parses the command line, prepares the data folder and runs the program.
#include "ProgramOptions.h"
#include "VelmarProgram.h"

int main(int argc, char** argv) {
    int exitCode = 0;
    const auto options = velmar::parseProgramOptions(argc, argv, exitCode);
    if (!options)
        return exitCode;
    return velmar::VelmarProgram(*options).run();
}
