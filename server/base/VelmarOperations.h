// The operations other software reaches, by REST route or by central-server request: declared once,
// implemented once (by the coordinator), called by both edges.
#pragma once

#include "PieceSource.h"

#include <memory>
#include <string>

namespace velmar {

// Every operation answers with a result word (base/ResultWords.h) or, for pegaLog, the JSON array of
// the records. Serial numbers: numeroSerie/nsPLC name a controller, nsLeitor the reader an event came
// from; usuarioID names the person.
class VelmarOperations {
public:
    virtual ~VelmarOperations() = default;

    virtual std::string comando(const std::string& numeroSerie, int nRele, int releTempo,
                                const std::string& texto, int textoTempo) = 0;
    virtual std::string msgPadrao(const std::string& numeroSerie, const std::string& texto) = 0;
    // A JSON array text, or "DATA INVALIDA".
    virtual std::string pegaLog(const std::string& ns, const std::string& dataIni,
                                const std::string& dataFim) = 0;
    // The text of pegaLog a piece at a time, so that however many records match, only a piece of the
    // answer is in memory and the query runs no faster than its reader takes it. A bad date or a
    // refusal comes as the whole text of the first piece, as pegaLog answers it. The query is in
    // progress until the source goes. Unless overridden: pegaLog whole, as one piece.
    virtual std::unique_ptr<PieceSource> pegaLogEmPartes(const std::string& ns, const std::string& dataIni,
                                                         const std::string& dataFim) {
        return PieceSource::whole(pegaLog(ns, dataIni, dataFim));
    }
    virtual std::string atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                           const std::string& usuarioID, int nRele, int releTempo,
                                           const std::string& texto, int textoTempo) = 0;

    // The fingerprint operations; "ERRO DESCONHECIDO" while there is no fingerprint module.
    virtual std::string cadastraDigital(const std::string& nsLeitor, const std::string& nsPLC,
                                        const std::string& usuarioID, int idxDedo) = 0;
    virtual std::string excluiDigital(const std::string& usuarioID, int idxDedo) = 0;
    virtual std::string excluiTodasDigitais(const std::string& usuarioID) = 0;
    // templateAnsi: 8-bit text in the ANSI code page.
    virtual std::string cadastraTemplateDigital(const std::string& templateAnsi) = 0;

    // The settings operations; "ERRO DESCONHECIDO" while there is no main window.
    virtual std::string buscaIni(const std::string& secao, const std::string& identificador) = 0;
    virtual std::string atualizaIni(const std::string& secao, const std::string& identificador,
                                    const std::string& valor) = 0;
    virtual std::string atualizaLinkProcessamento(const std::string& link) = 0;
};

} // namespace velmar
