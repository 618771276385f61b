// What the web console needs of the running program beyond the operation table: the settings password,
// the allowed-client list, the devices, the central link's state, the offline list and the stored
// fingers. The program implements it over its own parts; tests over a fake.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmar {

class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;

    // Whether a settings password is set, and whether typed is it.
    virtual bool hasPassword() = 0;
    virtual bool checkPassword(const std::string& typed) = 0;
    // The allowed-client list's verdict on a normalised address.
    virtual bool clientAllowed(const std::string& address) = 0;

    struct Device {
        std::string ns;
        std::string kind; // "plc" (a controller) or "finger" (a reader)
    };
    virtual std::vector<Device> devices() = 0;
    // The central link's state as the window's status line says it.
    virtual std::string centralState() = 0;

    struct OfflineEntry {
        std::string usuarioID;
        std::string nsLeitor;
        std::string nsPLC;
        int nRele = 0;
        int releTempo = 0;
        std::string texto;
        int textoTempo = 0;
    };
    // At most limit entries after the (usuarioID, nsLeitor) given, in that order. Throws when the list
    // cannot be read.
    virtual std::vector<OfflineEntry> offlineEntries(const std::string& afterUser,
                                                     const std::string& afterReader, std::size_t limit) = 0;
    // Removes one entry; false when there was none. Throws when the list cannot be written.
    virtual bool removeOffline(const std::string& usuarioID, const std::string& nsLeitor) = 0;

    struct Finger {
        std::string usuarioID;
        int idxDedo = 0;
    };
    // The stored fingers of one user, or of every user when usuarioID is empty (at most limit).
    virtual std::vector<Finger> fingers(const std::string& usuarioID, std::size_t limit) = 0;
};

} // namespace velmar
