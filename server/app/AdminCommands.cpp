// The command-line administration of a data folder.
#include "AdminCommands.h"

#include "HttpService.h"
#include "config/ApiKeyFile.h"

namespace velmar {

int runAdminCommand(const ProgramOptions& options, std::FILE* out, std::FILE* err) {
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
    return 0;
}

} // namespace velmar
