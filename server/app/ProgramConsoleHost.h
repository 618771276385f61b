// The web console's view of the running program: the settings password, the allowed-client list and
// the device list of the window model, the offline list of the record files, the fingers of the template
// store, and the central link's state.
#pragma once

#include "console/ConsoleHost.h"

#include <functional>

namespace velmar {

class TConfigIni;
class TdmCache;
class TfrmPrincipal;

class ProgramConsoleHost : public ConsoleHost {
public:
    // centralState: the central link's state in a few words (called on a request thread). Every part
    // must outlive this object.
    ProgramConsoleHost(TConfigIni& config, TfrmPrincipal& janela, TdmCache& records,
                       std::function<std::string()> centralState);

    bool hasPassword() override;
    bool checkPassword(const std::string& typed) override;
    bool clientAllowed(const std::string& address) override;
    std::vector<Device> devices() override;
    std::string centralState() override;
    std::vector<OfflineEntry> offlineEntries(const std::string& afterUser, const std::string& afterReader,
                                             std::size_t limit) override;
    bool removeOffline(const std::string& usuarioID, const std::string& nsLeitor) override;
    std::vector<Finger> fingers(const std::string& usuarioID, std::size_t limit) override;

private:
    TConfigIni& config_;
    TfrmPrincipal& janela_;
    TdmCache& records_;
    std::function<std::string()> centralState_;
};

} // namespace velmar
