// The program's command line.
#pragma once

#include <optional>
#include <string>

namespace velmar {

struct ProgramOptions {
    bool headless = false;
    std::string dataDir;   // empty: the documents-folder rule
    bool simulate = false; // simulated controllers and the simulator control API
    int simPort = 8091;
    int httpPort = -1;  // -1: PORTA_TCP of config.ini
    int httpsPort = -1; // -1: PORTA_HTTPS of config.ini
    // Administration commands: run against the data folder and end, whether the program runs or not.
    std::string addKey;    // --add-key NAME
    bool listKeys = false; // --list-keys
    std::string revokeKey; // --revoke-key NAME
    bool audit = false;    // --audit [--from YYYY-MM-DD] [--to YYYY-MM-DD]
    std::string from, to;

    bool isAdminCommand() const { return !addKey.empty() || listKeys || !revokeKey.empty() || audit; }
};

// Parses argv. Returns the options, or the exit code when the program must end at once (--help,
// --version, or a bad argument, whose message is already printed).
std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv, int& exitCode);

// Whether the program runs with its window: unless --headless, whenever a display is there (DISPLAY or
// WAYLAND_DISPLAY set); without one it runs as a service.
bool modoJanela(const ProgramOptions& options);

// The caption's version text: the version, with " (BETA)" while it begins with "0".
std::string textoVersao();

} // namespace velmar
