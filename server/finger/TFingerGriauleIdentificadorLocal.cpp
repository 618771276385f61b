// Identification and verification through the reader control.
#include "TFingerGriauleIdentificadorLocal.h"

namespace velmar {

TFingerGriauleIdentificadorLocal::TFingerGriauleIdentificadorLocal(
    std::shared_ptr<TGrFingerXCtrl> GrFingerXCtrl, TDM* DM2)
    : TFingerIdentificadorComum(DM2), FGrFingerXCtrl(std::move(GrFingerXCtrl)) {}

// User and finger index are cleared before any check, so every false return leaves no identity
// from an earlier capture. The lock is held from probe preparation to the end of the walk, so the
// list cannot change in between.
bool TFingerGriauleIdentificadorLocal::identificar(TSensorEscopo& SensorEscopo) {
    TTemplateFinger& capturado = SensorEscopo.Template;
    capturado.Usuario.clear();
    capturado.IndiceDedo = 0;
    if (!templateValido(capturado))
        return false;
    CriticalSectionGuard guard(sinalTemplates());
    const int contexto = static_cast<int>(SensorEscopo.context);
    // The probe is prepared once, in the entry's context; each Identify below compares one stored
    // template with it.
    if (FGrFingerXCtrl->IdentifyPrepare(capturado.tpt(), contexto) < 0)
        return false;
    for (const TTemplateFinger& guardado : lstTemplates) {
        if (guardado.tamanho() == 0)
            continue;
        int score = 0;
        const int rc = FGrFingerXCtrl->Identify(guardado.tpt(), score, contexto);
        if (rc < 0) {
            // One stored template the control cannot read must not hide the ones after it.
            avisaIlegivel(guardado, "erro " + std::to_string(rc));
            continue;
        }
        // Only GRX_CASOU is a match; any other non-negative code is a miss, and the walk goes on.
        if (rc == GRX_CASOU) {
            capturado.IndiceDedo = guardado.IndiceDedo;
            capturado.Resolucao = guardado.Resolucao;
            capturado.Rigidez = guardado.Rigidez;
            capturado.Usuario = guardado.Usuario;
            return true;
        }
    }
    return false;
}

// The stored template is passed as the query and the captured one as the reference. The first
// match returns true, and a template with no bytes is skipped.
bool TFingerGriauleIdentificadorLocal::Autenticar(const std::string& Usuario, TSensorEscopo& SensorEscopo) {
    const TTemplateFinger& capturado = SensorEscopo.Template;
    if (!templateValido(capturado))
        return false;
    const int contexto = static_cast<int>(SensorEscopo.context);
    for (const TTemplateFinger& guardado : TTemplateFinger::Consultar(Usuario, &dm2_)) {
        if (guardado.tamanho() == 0)
            continue;
        int score = 0;
        if (FGrFingerXCtrl->Verify(guardado.tpt(), capturado.tpt(), score, contexto) == GRX_CASOU)
            return true;
    }
    return false;
}

} // namespace velmar
