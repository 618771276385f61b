// The program's command line.
#include "ProgramOptions.h"

#include "Version.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

namespace velmar {

bool modoJanela(const ProgramOptions& options) {
    // --headless wins over any display.
    if (options.headless)
        return false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display.
        if (value && *value)
            return true;
    }
    return false;
}

std::string textoVersao() {
    std::string text = kVersao;
    // Only a leading '0' marks a beta. For example, "0.9.1" becomes "0.9.1 (BETA)", while "1.2"
    // and an empty version stay as they are.
    if (!text.empty() && text.front() == '0')
        text += " (BETA)";
    return text;
}

std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv, int& exitCode) {
    CLI::App app{"VelmarSrv: access-control server for USB door controllers and fingerprint readers"};
    ProgramOptions options;
    app.add_flag("--headless", options.headless,
                 "Run without the window (service mode); also the mode when there is no display");
    app.add_option("--data-dir", options.dataDir,
                   "Data folder (default: the documents folder + Korvenhall/); the program folder "
                   "VelmarSrv/ with config.ini and the record files lives under it")
        ->envname("VELMARSRV_DATA_DIR");
    app.add_flag("--simulate", options.simulate,
                 "Use simulated controllers instead of USB ones, driven through the simulator control API");
    app.add_option("--sim-port", options.simPort, "Port of the simulator control API (loopback only)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--http-port", options.httpPort,
                   "Port of the HTTP server for this run instead of PORTA_TCP (0: any free port; the log "
                   "names the one taken)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--https-port", options.httpsPort,
                   "Port of the HTTPS server for this run instead of PORTA_HTTPS, which turns it on (0: any "
                   "free port; the log names the one taken)")
        ->check(CLI::Range(0, 65535));
    auto* addKey = app.add_option("--add-key", options.addKey,
                                  "Make an API key under NAME, print it once and store only its hash in "
                                  "chaves.txt; from then on the REST and DataSnap calls need a key");
    auto* listKeys =
        app.add_flag("--list-keys", options.listKeys, "List the API keys' names and creation dates");
    auto* revokeKey = app.add_option("--revoke-key", options.revokeKey, "Remove the API key NAME");
    auto* audit =
        app.add_flag("--audit", options.audit,
                     "Print the audit trail (who changed what, through which way in) as JSON lines");
    auto* from = app.add_option("--from", options.from, "With --audit: from this day on (YYYY-MM-DD)");
    auto* to = app.add_option("--to", options.to, "With --audit: up to this day, included (YYYY-MM-DD)");
    // --from and --to are refused without --audit.
    from->needs(audit);
    to->needs(audit);
    // Together with the next two lines, every pair of the four administration commands is declared
    // exclusive once, which forbids all six combinations.
    addKey->excludes(listKeys)->excludes(revokeKey)->excludes(audit);
    listKeys->excludes(revokeKey)->excludes(audit);
    revokeKey->excludes(audit);
    // CLI11 handles --version, like --help, by throwing from parse; the catch below prints the
    // text and gives the exit code.
    app.set_version_flag("--version", std::string("VelmarSrv ") + textoVersao());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error message and returns the code to end with,
        // which is 0 for help and version.
        exitCode = app.exit(e);
        return std::nullopt;
    }
    return options;
}

} // namespace velmar
