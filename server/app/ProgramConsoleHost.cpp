// The web console's view of the running program.
#include "ProgramConsoleHost.h"

#include "config/TConfigIni.h"
#include "finger/TDM.h"
#include "http/ClientAddress.h"
#include "records/TdmCache.h"
#include "ui/TfrmPrincipal.h"

namespace velmar {

// Only references and the callback are stored. The callback may be empty; centralState() then
// answers an empty string.
ProgramConsoleHost::ProgramConsoleHost(TConfigIni& config, TfrmPrincipal& janela, TdmCache& records,
                                       std::function<std::string()> centralState)
    : config_(config), janela_(janela), records_(records), centralState_(std::move(centralState)) {}

bool ProgramConsoleHost::hasPassword() {
    return config_.temSenhaConfig();
}

bool ProgramConsoleHost::checkPassword(const std::string& typed) {
    // With no settings password set, every attempt fails, even an empty typed string. The stored
    // password is compared only once one exists.
    return config_.temSenhaConfig() && config_.confereSenhaConfig(typed);
}

bool ProgramConsoleHost::clientAllowed(const std::string& address) {
    // As for the other routes: a list that cannot be read lets no one in, and is read again.
    const std::optional<std::vector<std::string>> lista = janela_.clientesAutorizados();
    // nullopt means the list could not be read. The window is asked to read it again, and this
    // request is refused meanwhile.
    if (!lista) {
        janela_.releClientesIlegiveis();
        return false;
    }
    // Whether the address matches an entry is decided entirely by clientePermitido.
    return clientePermitido(*lista, address);
}

std::vector<ConsoleHost::Device> ProgramConsoleHost::devices() {
    std::vector<Device> out;
    // Only the serial and the kind of each device are copied into the console's form.
    for (const auto& d : janela_.lstDispositivos())
        out.push_back({d.ns, d.dispositivo});
    return out;
}

std::string ProgramConsoleHost::centralState() {
    // An empty callback gives an empty string instead of a call through an empty std::function.
    return centralState_ ? centralState_() : std::string();
}

std::vector<ConsoleHost::OfflineEntry> ProgramConsoleHost::offlineEntries(const std::string& afterUser,
                                                                          const std::string& afterReader,
                                                                          std::size_t limit) {
    std::vector<OfflineEntry> out;
    // The starting point and the limit are applied by listaLstOffline itself. Each entry's command
    // fields are flattened into the console's entry.
    for (auto& e : records_.listaLstOffline(afterUser, afterReader, limit))
        out.push_back({e.usuarioID, e.nsLeitor, e.comando.nsPLC, e.comando.nRele, e.comando.releTempo,
                       e.comando.texto, e.comando.textoTempo});
    return out;
}

bool ProgramConsoleHost::removeOffline(const std::string& usuarioID, const std::string& nsLeitor) {
    return records_.removeLstOffline(usuarioID, nsLeitor);
}

std::vector<ConsoleHost::Finger> ProgramConsoleHost::fingers(const std::string& usuarioID,
                                                             std::size_t limit) {
    // The query runs inside the template store's comBanco with its database. An empty usuarioID
    // lists every user's fingers ordered by user and then finger index, or else only that user's
    // fingers. Both queries bind the limit as ?1, and only the second binds ?2. For example, limit
    // 50 with an empty id returns the first 50 rows across all users.
    return DM().comBanco([&](SqliteDatabase& db) {
        auto qry = db.prepare(
            usuarioID.empty() ? "SELECT usuario, indiceDedo FROM Finger ORDER BY usuario, indiceDedo LIMIT ?1"
                              : "SELECT usuario, indiceDedo FROM Finger WHERE usuario = ?2 "
                                "ORDER BY indiceDedo LIMIT ?1");
        qry.bind(1, static_cast<std::int64_t>(limit));
        if (!usuarioID.empty())
            qry.bind(2, usuarioID);
        std::vector<Finger> out;
        while (qry.step())
            out.push_back({qry.columnText(0), static_cast<int>(qry.columnInt(1))});
        return out;
    });
}

} // namespace velmar
