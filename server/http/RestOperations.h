// The operations that the REST routes call, one per route; each returns its result text.
#pragma once

#include <string>

namespace velmar {

// A pure interface: every member is abstract, so the REST routes can work with any class that
// derives from it and implements all eleven operations.
class RestOperations {
public:
    // Virtual so that deleting an implementation through a RestOperations pointer runs that
    // implementation's own destructor.
    virtual ~RestOperations() = default;

    // Each operation receives its arguments already split into typed parameters, strings by const
    // reference and numbers as int, and hands back only text.
    virtual std::string comando(const std::string& numeroSerie, int nRele, int releTempo,
                                const std::string& texto, int textoTempo) = 0;
    virtual std::string msgPadrao(const std::string& numeroSerie, const std::string& texto) = 0;
    virtual std::string pegaLog(const std::string& ns, const std::string& dataIni,
                                const std::string& dataFim) = 0;
    virtual std::string atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                           const std::string& usuarioID, int nRele, int releTempo,
                                           const std::string& texto, int textoTempo) = 0;

    virtual std::string cadastraDigital(const std::string& nsFinger, const std::string& nsPLC,
                                        const std::string& usuario, int idxDedo) = 0;
    virtual std::string excluiDigital(const std::string& usuarioID, int idxDedo) = 0;
    virtual std::string excluiTodasDigitais(const std::string& usuarioID) = 0;
    // template: 8-bit text in the ANSI code page
    virtual std::string cadastraTemplateDigital(const std::string& templateAnsi) = 0;

    virtual std::string buscaIni(const std::string& secao, const std::string& identificador) = 0;
    virtual std::string atualizaIni(const std::string& secao, const std::string& identificador,
                                    const std::string& valor) = 0;
    virtual std::string atualizaLinkProcessamento(const std::string& link) = 0;
};

} // namespace velmar
