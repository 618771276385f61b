// What a central-server request can reach beyond the shared operation set: the presence test and the
// execution of a reply. The coordinator provides them; the request handler only reads requests and
// picks one.
#pragma once

#include "base/VelmarOperations.h"

#include <string>

namespace velmar {

class RemoteOperations : public VelmarOperations {
public:
    // Whether the main window's device list holds ns (the presence test).
    virtual bool existeDispositivo(const std::string& ns) = 0;
    // Executes one reply; never throws.
    virtual void executaResposta(int nRele, const std::string& nsPLC, const std::string& nsLeitor,
                                 const std::string& metodo, int releTempo, int textoTempo,
                                 const std::string& texto, int idLog, const std::string& usuarioID) = 0;
};

} // namespace velmar
