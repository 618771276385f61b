// The fingerprint module's calls into the coordinator and the main window.
#include "ProgramFingerHost.h"

#include "coordination/TPLCCtrl.h"
#include "ui/TfrmPrincipal.h"

namespace velmar {

std::string ProgramFingerHost::NumSeriePLCPadrao() {
    // This call and comando are passed straight to the coordinator, which owns the controllers.
    return plc_.NumSeriePLCPadrao();
}

void ProgramFingerHost::comando(const std::string& numeroSerie, int nRele, int releTempo,
                                const std::string& texto, int textoTempo) {
    plc_.comando(numeroSerie, nRele, releTempo, texto, textoTempo);
}

void ProgramFingerHost::textoRecebido(const std::string& texto, const std::string& NumeroSerie,
                                      const std::string& dispositivo) {
    janela_.textoRecebido(texto, NumeroSerie, dispositivo);
}

bool ProgramFingerHost::querImagem() {
    // Answers true only while the window's forwarding settings hold a non-empty urlBMP.
    return !janela_.encaminhamento().urlBMP.empty();
}

void ProgramFingerHost::BMPRecebido(const std::string& BMP, const std::string& NumeroSerie,
                                    const std::string& dispositivo) {
    // Received text and images go to the window, which handles their forwarding.
    janela_.BMPRecebido(BMP, NumeroSerie, dispositivo);
}

void ProgramFingerHost::leitorNaLista(const std::string& ns) {
    // A reader is added only when it is absent, so a repeated announcement does not list it twice;
    // the list view is refreshed either way.
    if (!janela_.existeDispositivo(ns))
        janela_.adicionaDispositivo(TDispositivo::cria(ns, "finger"));
    janela_.atualizalistViewDispositivos();
}

void ProgramFingerHost::leitorForaDaLista(const std::string& ns) {
    // The reader is removed by serial, and the view is refreshed so that it no longer shows it.
    janela_.removeDispositivo(ns);
    janela_.atualizalistViewDispositivos();
}

void ProgramFingerHost::registraOnline(const std::string& ns) {
    // The coordinator is told twice: once as a device of kind "finger" and once for the central
    // link. registraOffline mirrors this with false.
    plc_.avisaDispositivo("finger", ns, true);
    plc_.avisaLinkCentral(ns, true);
}

void ProgramFingerHost::registraOffline(const std::string& ns) {
    plc_.avisaDispositivo("finger", ns, false);
    plc_.avisaLinkCentral(ns, false);
}

} // namespace velmar
