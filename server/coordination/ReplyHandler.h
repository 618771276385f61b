// What a forwarding thread hands its results to: the reply of the page, or the offline decision.
#pragma once

#include <string>

namespace velmar {

class ReplyHandler {
public:
    virtual ~ReplyHandler() = default;
    // Carries out a reply body (UTF-8 JSON). Throws when the reply cannot be used; the caller then
    // takes the offline path.
    virtual void trataRespostaCliente(const std::string& resposta, const std::string& nsLeitor,
                                      const std::string& usuarioID, int idLog) = 0;
    // Decides the event from the offline list; never throws.
    virtual void executaComandoOffLine(const std::string& nsLeitor, const std::string& usuarioID,
                                       int idLog) = 0;
};

} // namespace velmar
