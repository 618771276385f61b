// The operations a central-server request can reach; the coordinator provides them, the request
// handler only reads requests and picks one.
#pragma once

#include <string>

namespace velmar {

class RemoteOperations {
public:
    virtual ~RemoteOperations() = default;
    // Whether the main window's device list holds ns (the presence test).
    virtual bool existeDispositivo(const std::string& ns) = 0;
    // A JSON array text, or "DATA INVALIDA".
    virtual std::string pegaLog(const std::string& ns, const std::string& dataIni,
                                const std::string& dataFim) = 0;
    // Executes one reply; never throws.
    virtual void executaResposta(int nRele, const std::string& nsPLC, const std::string& nsLeitor,
                                 const std::string& metodo, int releTempo, int textoTempo,
                                 const std::string& texto, int idLog, const std::string& usuarioID) = 0;
    virtual std::string atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                           const std::string& usuarioID, int nRele, int releTempo,
                                           const std::string& texto, int textoTempo) = 0;
    virtual std::string cadastraDigital(const std::string& nsLeitor, const std::string& nsPLC,
                                        const std::string& usuarioID, int idxDedo) = 0;
    virtual std::string cadastraTemplateDigital(const std::string& templateTexto) = 0;
    virtual std::string excluiDigital(const std::string& usuarioID, int idxDedo) = 0;
    virtual std::string excluiTodasDigitais(const std::string& usuarioID) = 0;
    virtual std::string buscaIni(const std::string& secao, const std::string& identificador) = 0;
    virtual std::string atualizaIni(const std::string& secao, const std::string& identificador,
                                    const std::string& valor) = 0;
    virtual std::string atualizaLinkProcessamento(const std::string& link) = 0;
};

} // namespace velmar
