// What the fingerprint module reaches in the running program: the coordinator's controllers and central
// link, and the main window's forwarding and device list.
#pragma once

#include "finger/FingerHost.h"

namespace velmar {

class TPLCCtrl;
class TfrmPrincipal;

// Reaches the central link only through the coordinator, which holds it in place during a call and
// lets the program unplug it: no pointer to the link is kept here.
class ProgramFingerHost : public FingerHost {
public:
    // Both must outlive the fingerprint module this host serves.
    ProgramFingerHost(TfrmPrincipal& janela, TPLCCtrl& plc) : janela_(janela), plc_(plc) {}

    std::string NumSeriePLCPadrao() override;
    void comando(const std::string& numeroSerie, int nRele, int releTempo, const std::string& texto,
                 int textoTempo) override;
    void textoRecebido(const std::string& texto, const std::string& NumeroSerie,
                       const std::string& dispositivo) override;
    bool querImagem() override;
    void BMPRecebido(const std::string& BMP, const std::string& NumeroSerie,
                     const std::string& dispositivo) override;
    void leitorNaLista(const std::string& ns) override;
    void leitorForaDaLista(const std::string& ns) override;
    void registraOnline(const std::string& ns) override;
    void registraOffline(const std::string& ns) override;

private:
    TfrmPrincipal& janela_;
    TPLCCtrl& plc_;
};

} // namespace velmar
