// What the REST routes call: the coordinator, the main window and the fingerprint module.
#pragma once

#include "http/RestOperations.h"

#include <atomic>

namespace velmar {

// Only a pointer and a reference to these are held here, so forward declarations are enough.
class FingerModule;
class TfrmPrincipal;

// Implements RestOperations by delegating each route. PLC routes go to the coordinator, the four
// fingerprint routes go to the module once one is set, and the settings routes go to the main
// window.
class VelmarRestOperations : public RestOperations {
public:
    // The window is referenced, not owned; it must live at least as long as this object.
    explicit VelmarRestOperations(TfrmPrincipal& janela) : janela_(janela) {}

    // The fingerprint module, once there is one; until then its routes answer "ERRO DESCONHECIDO".
    void defineModuloFinger(FingerModule* finger) { finger_ = finger; }

    std::string comando(const std::string& numeroSerie, int nRele, int releTempo, const std::string& texto,
                        int textoTempo) override;
    std::string msgPadrao(const std::string& numeroSerie, const std::string& texto) override;
    std::string pegaLog(const std::string& ns, const std::string& dataIni,
                        const std::string& dataFim) override;
    std::string atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                   const std::string& usuarioID, int nRele, int releTempo,
                                   const std::string& texto, int textoTempo) override;
    std::string cadastraDigital(const std::string& nsFinger, const std::string& nsPLC,
                                const std::string& usuario, int idxDedo) override;
    std::string excluiDigital(const std::string& usuarioID, int idxDedo) override;
    std::string excluiTodasDigitais(const std::string& usuarioID) override;
    std::string cadastraTemplateDigital(const std::string& templateAnsi) override;
    std::string buscaIni(const std::string& secao, const std::string& identificador) override;
    std::string atualizaIni(const std::string& secao, const std::string& identificador,
                            const std::string& valor) override;
    std::string atualizaLinkProcessamento(const std::string& link) override;

private:
    TfrmPrincipal& janela_;
    // Atomic, so that a store by defineModuloFinger and loads by route handlers on other threads
    // do not race. It stays null until set, and the pointed-to module is not owned here.
    std::atomic<FingerModule*> finger_{nullptr};
};

} // namespace velmar
