// The libfprint matcher: the gallery kept in step with the store, and the confirmation of a match.
#include "TFingerLibfprintIdentificador.h"

#include <algorithm>

namespace velmar {

TFingerLibfprintIdentificador::TFingerLibfprintIdentificador(TFingerLibfprint& leitor, TDM* DM2)
    : TFingerIdentificadorComum(DM2), leitor_(leitor) {
    // The gallery is published at construction. When the driver has not started yet,
    // atualizaGaleria keeps it as pending.
    publicaGaleria();
}

void TFingerLibfprintIdentificador::publicaGaleria() {
    // The lock keeps the list unchanged while atualizaGaleria copies it into the request for
    // libfprint's thread.
    CriticalSectionGuard guard(sinalTemplates());
    leitor_.atualizaGaleria(lstTemplates);
}

void TFingerLibfprintIdentificador::adicionaNaLista(TTemplateFinger Item) {
    CriticalSectionGuard guard(sinalTemplates());
    // Each change and its republication happen under the same lock, so the gallery sent matches
    // the list just after this change.
    TFingerIdentificadorComum::adicionaNaLista(std::move(Item));
    publicaGaleria();
}

void TFingerLibfprintIdentificador::removeDaLista(const std::string& Usuario) {
    CriticalSectionGuard guard(sinalTemplates());
    TFingerIdentificadorComum::removeDaLista(Usuario);
    publicaGaleria();
}

void TFingerLibfprintIdentificador::removeDaLista(const std::string& Usuario, int indiceDedo) {
    CriticalSectionGuard guard(sinalTemplates());
    TFingerIdentificadorComum::removeDaLista(Usuario, indiceDedo);
    publicaGaleria();
}

void TFingerLibfprintIdentificador::AtualizaLista() {
    TFingerIdentificadorComum::AtualizaLista();
    publicaGaleria();
}

bool TFingerLibfprintIdentificador::identificar(TSensorEscopo& SensorEscopo) {
    // The capture carries the row that resultado copied in. Its user is taken out and user and
    // finger cleared, so nothing counts unless a stored row has the same user and identical bytes.
    // Then that row is copied back. An empty template or user gives false.
    TTemplateFinger& capturado = SensorEscopo.Template;
    const std::string usuario = capturado.Usuario;
    capturado.Usuario.clear();
    capturado.IndiceDedo = 0;
    if (!templateValido(capturado) || usuario.empty())
        return false;
    CriticalSectionGuard guard(sinalTemplates());
    const auto it = std::find_if(lstTemplates.begin(), lstTemplates.end(), [&](const TTemplateFinger& t) {
        return t.Usuario == usuario && std::ranges::equal(t.tpt(), capturado.tpt());
    });
    if (it == lstTemplates.end())
        return false;
    capturado = *it;
    return true;
}

} // namespace velmar
