// The command-line administration of a data folder.
#include "AdminCommands.h"

#include "HttpService.h"
#include "config/ApiKeyFile.h"
#include "config/DataFolder.h"
#include "records/AuditLog.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace velmar {

namespace {

// "YYYY-MM-DD" as a day; nullopt when it is not a real date in that form.
std::optional<std::chrono::local_days> leDia(const std::string& texto) {
    using namespace std::chrono;
    int y = 0;
    unsigned m = 0, d = 0;
    char resto = 0;
    // The size check and the trailing %c together reject extra text: any character after the day
    // is read into resto, sscanf then returns 4 instead of 3, and the parse fails.
    if (texto.size() != 10 || std::sscanf(texto.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &resto) != 3)
        return std::nullopt;
    const year_month_day ymd{year{y}, month{m}, day{d}};
    // The fields can parse yet not form a day, such as month 13 or day 31 in a 30-day month; ok()
    // rejects those.
    if (!ymd.ok())
        return std::nullopt;
    return local_days{ymd};
}

int imprimeAuditoria(const ProgramOptions& options, std::FILE* out, std::FILE* err) {
    std::optional<std::chrono::local_days> de, ate;
    // Runs the same check for both bounds. An empty option leaves its bound unset, and a malformed
    // one stops the command with exit code 1 before the log is read.
    for (const auto& [texto, dia] : {std::pair{&options.from, &de}, std::pair{&options.to, &ate}}) {
        if (texto->empty())
            continue;
        *dia = leDia(*texto);
        if (!*dia) {
            std::fprintf(err, "VelmarSrv: '%s' is not a date in the form YYYY-MM-DD\n", texto->c_str());
            return 1;
        }
    }
    // Errors thrown while reading or formatting entries become exit code 1. Lines already printed
    // stay on out.
    try {
        // The event-log file of the record files (TdmCache), where the trail is kept.
        for (const AuditEntry& e : AuditLog::consulta(pastaPrograma() + "logPLC.bin", de, ate))
            std::fprintf(out, "%s\n", AuditLog::jsonLinha(e).c_str());
    } catch (const std::exception& e) {
        std::fprintf(err, "VelmarSrv: the audit trail cannot be read: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

// Runs at most one action, chosen in a fixed order: audit, add key, revoke key, list keys. The
// first option that is set wins.
int runAdminCommand(const ProgramOptions& options, std::FILE* out, std::FILE* err) {
    if (options.audit)
        return imprimeAuditoria(options, out, err);
    ApiKeyFile chaves(HttpService::arquivoChaves());
    std::string error;
    if (!options.addKey.empty()) {
        const std::optional<std::string> key = chaves.add(options.addKey, error);
        if (!key) {
            std::fprintf(err, "VelmarSrv: no key made: %s\n", error.c_str());
            return 1;
        }
        // The only time the key is shown: only its hash is kept.
        std::fprintf(out, "%s\n", key->c_str());
        std::fprintf(err, "Key %s stored in %s; it is shown only this once.\n", options.addKey.c_str(),
                     chaves.path().c_str());
        return 0;
    }
    if (!options.revokeKey.empty()) {
        if (!chaves.revoke(options.revokeKey, error)) {
            std::fprintf(err, "VelmarSrv: no key revoked: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(err, "Key %s revoked.\n", options.revokeKey.c_str());
        return 0;
    }
    if (options.listKeys) {
        const auto entries = chaves.list(error);
        if (!entries) {
            std::fprintf(err, "VelmarSrv: %s\n", error.c_str());
            return 1;
        }
        for (const auto& e : *entries)
            std::fprintf(out, "%s\t%s\n", e.name.c_str(), e.created.c_str());
        return 0;
    }
    // With no action option set, it does nothing and reports success.
    return 0;
}

} // namespace velmar
