// What the central server link needs of the main window: the link state display and the list of
// connected devices. Called on the main loop thread only.
#pragma once

#include <string>
#include <vector>

namespace velmar {

class JanelaPxy {
public:
    virtual ~JanelaPxy() = default;
    // Link up, or link not in use.
    virtual void mostraIconeOK() = 0;
    // Link down: red state and the balloon.
    virtual void mostraIconeErro() = 0;
    // The serial numbers of the connected devices (controllers and fingerprint readers), in list order.
    virtual std::vector<std::string> numerosSerieDispositivos() = 0;
};

} // namespace velmar
