// What the coordinator needs of the main window: its device list, its central-server switch and
// the remote settings operations. The window plugs itself in at start-up.
#pragma once

#include <string>

namespace velmar {

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;
    // Whether the list of connected devices holds this serial number. Callable from any thread.
    virtual bool existeDispositivo(const std::string& ns) = 0;
    // The state of the "use the central server" switch. Callable from any thread, must not block.
    virtual bool usaServidorCentral() = 0;
    // The remote settings operations; each answers a value or a result word.
    virtual std::string buscaIni(const std::string& secao, const std::string& identificador) = 0;
    virtual std::string atualizaIni(const std::string& secao, const std::string& identificador,
                                    const std::string& valor) = 0;
    virtual std::string atualizaLinkProcessamento(const std::string& link) = 0;
};

} // namespace velmar
