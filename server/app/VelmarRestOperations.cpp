// What the REST routes call.
#include "VelmarRestOperations.h"

#include "coordination/FingerModule.h"
#include "coordination/TPLCCtrl.h"
#include "ui/TfrmPrincipal.h"

namespace velmar {

namespace {
// Returned by the four fingerprint routes while no fingerprint module has been set, so a caller
// gets an error text instead of a call through a null pointer.
constexpr const char* kSemModulo = "ERRO DESCONHECIDO";
}

// Each PLC route forwards its arguments unchanged to whatever PLCCtrl() returns, and passes its
// answer text straight back; this class adds nothing to these answers.
std::string VelmarRestOperations::comando(const std::string& numeroSerie, int nRele, int releTempo,
                                          const std::string& texto, int textoTempo) {
    return PLCCtrl().comando(numeroSerie, nRele, releTempo, texto, textoTempo);
}

std::string VelmarRestOperations::msgPadrao(const std::string& numeroSerie, const std::string& texto) {
    return PLCCtrl().msgPadrao(numeroSerie, texto);
}

std::string VelmarRestOperations::pegaLog(const std::string& ns, const std::string& dataIni,
                                          const std::string& dataFim) {
    return PLCCtrl().pegaLog(ns, dataIni, dataFim);
}

std::string VelmarRestOperations::atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                                     const std::string& usuarioID, int nRele, int releTempo,
                                                     const std::string& texto, int textoTempo) {
    return PLCCtrl().atualizaLstOffline(nsPLC, nsLeitor, usuarioID, nRele, releTempo, texto, textoTempo);
}

std::string VelmarRestOperations::cadastraDigital(const std::string& nsFinger, const std::string& nsPLC,
                                                  const std::string& usuario, int idxDedo) {
    // finger_ is loaded once into a local, because defineModuloFinger may store a new pointer from
    // another thread. A single load keeps the null test and the call on the same pointer.
    FingerModule* finger = finger_;
    return finger ? finger->cadastraDigital(nsFinger, nsPLC, usuario, idxDedo) : kSemModulo;
}

std::string VelmarRestOperations::excluiDigital(const std::string& usuarioID, int idxDedo) {
    FingerModule* finger = finger_;
    return finger ? finger->excluiDigital(usuarioID, idxDedo) : kSemModulo;
}

std::string VelmarRestOperations::excluiTodasDigitais(const std::string& usuarioID) {
    FingerModule* finger = finger_;
    return finger ? finger->excluiTodasDigitais(usuarioID) : kSemModulo;
}

std::string VelmarRestOperations::cadastraTemplateDigital(const std::string& templateAnsi) {
    FingerModule* finger = finger_;
    return finger ? finger->cadastraTemplateDigital(templateAnsi) : kSemModulo;
}

// The INI and processing-link routes go to the main window. It is held by reference, so it must
// outlive this object.
std::string VelmarRestOperations::buscaIni(const std::string& secao, const std::string& identificador) {
    return janela_.buscaIni(secao, identificador);
}

std::string VelmarRestOperations::atualizaIni(const std::string& secao, const std::string& identificador,
                                              const std::string& valor) {
    return janela_.atualizaIni(secao, identificador, valor);
}

std::string VelmarRestOperations::atualizaLinkProcessamento(const std::string& link) {
    return janela_.atualizaLinkProcessamento(link);
}

} // namespace velmar
