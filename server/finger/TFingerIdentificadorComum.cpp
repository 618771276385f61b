// The common matcher's list and its store operations.
#include "TFingerIdentificadorComum.h"

#include "TDM.h"
#include "base/OperatorLog.h"

#include <algorithm>
#include <stdexcept>

namespace velmar {

// A function-local static gives one lock for the whole process, shared by every matcher instance
// and created on first use.
CriticalSection& sinalTemplates() {
    static CriticalSection sinal;
    return sinal;
}

// Members initialise in declaration order, so dm2_ is bound before lstTemplates, which is filled
// through it.
TFingerIdentificadorComum::TFingerIdentificadorComum(TDM* DM2)
    : dm2_(DM2 ? *DM2 : DM()), lstTemplates(TTemplateFinger::Lista(&dm2_)) {}

TFingerIdentificadorComum::~TFingerIdentificadorComum() = default;

// Also called by CadastrarDigital, which already holds the lock at that point.
void TFingerIdentificadorComum::adicionaNaLista(TTemplateFinger Item) {
    CriticalSectionGuard guard(sinalTemplates());
    lstTemplates.push_back(std::move(Item));
}

void TFingerIdentificadorComum::removeDaLista(const std::string& Usuario) {
    CriticalSectionGuard guard(sinalTemplates());
    std::erase_if(lstTemplates, [&](const TTemplateFinger& t) { return t.Usuario == Usuario; });
}

void TFingerIdentificadorComum::removeDaLista(const std::string& Usuario, int indiceDedo) {
    CriticalSectionGuard guard(sinalTemplates());
    std::erase_if(lstTemplates, [&](const TTemplateFinger& t) {
        return t.Usuario == Usuario && t.IndiceDedo == indiceDedo;
    });
}

// The store is read before the lock is taken, so identification is not held up by the read; only
// the swap happens under the lock.
void TFingerIdentificadorComum::AtualizaLista() {
    auto nova = TTemplateFinger::Lista(&dm2_);
    CriticalSectionGuard guard(sinalTemplates());
    lstTemplates = std::move(nova);
}

bool TFingerIdentificadorComum::identificar(TSensorEscopo& SensorEscopo) {
    return templateValido(SensorEscopo.Template);
}

bool TFingerIdentificadorComum::Autenticar(const std::string&, TSensorEscopo& SensorEscopo) {
    return templateValido(SensorEscopo.Template);
}

// The store call comes first, so if Cadastrar throws, adicionaNaLista is never reached. The copy
// handed to Cadastrar is the one appended, with whatever the store call set on it.
void TFingerIdentificadorComum::CadastrarDigital(const TTemplateFinger& TemplateFinger) {
    CriticalSectionGuard guard(sinalTemplates());
    TTemplateFinger novo = TemplateFinger;
    TTemplateFinger::Cadastrar(novo, &dm2_);
    adicionaNaLista(std::move(novo));
}

// The store deletes every finger of the user when the index is 0, so the list drops the same entries:
// a deleted finger must stop matching at once, not at the next start.
void TFingerIdentificadorComum::ExcluirUmaDigital(const std::string& Usuario, int indicededo) {
    CriticalSectionGuard guard(sinalTemplates());
    if (TTemplateFinger::ApagarDigitalUsuario(Usuario, indicededo, &dm2_) != 0)
        throw std::runtime_error("Erro ao excluir a digital " + std::to_string(indicededo) + " do usuario " +
                                 Usuario);
    if (indicededo == 0)
        removeDaLista(Usuario);
    else
        removeDaLista(Usuario, indicededo);
}

void TFingerIdentificadorComum::ExcluirDigitais(const std::string& Usuario) {
    CriticalSectionGuard guard(sinalTemplates());
    if (TTemplateFinger::ApagarUsuario(Usuario, &dm2_) != 0)
        throw std::runtime_error("Erro ao excluir as digitais do usuario " + Usuario);
    removeDaLista(Usuario);
}

bool TFingerIdentificadorComum::templateLegivel(const TTemplateFinger& t) {
    return templateValido(t);
}

// Keyed by user and finger index, so the same pair logs only once. The set is never cleared here,
// so this holds for the object's whole lifetime.
void TFingerIdentificadorComum::avisaIlegivel(const TTemplateFinger& t, const std::string& motivo) {
    if (ilegiveisAvisados_.emplace(t.Usuario, t.IndiceDedo).second)
        escreveLog("Digital ilegivel ignorada na identificacao: usuario " + t.Usuario + " dedo " +
                   std::to_string(t.IndiceDedo) + " (" + motivo + ")");
}

// The base matcher has no level to set, so it reports the value as not taken.
bool TFingerIdentificadorComum::SetarRigidezIdentificacao(int) {
    return false;
}

bool TFingerIdentificadorComum::Conecta() {
    return false;
}

bool TFingerIdentificadorComum::Desconecta() {
    return false;
}

// Runs under the lock, following the rule for store calls made by matchers.
bool TFingerIdentificadorComum::FingerExite(const std::string& usuario, int indiceDedo) {
    CriticalSectionGuard guard(sinalTemplates());
    return TTemplateFinger::FingerExite(usuario, indiceDedo, &dm2_);
}

int TFingerIdentificadorComum::qtdDigitais() {
    CriticalSectionGuard guard(sinalTemplates());
    return static_cast<int>(lstTemplates.size());
}

// Returned by value while the lock is held, so the caller can walk the copy without holding the
// lock.
std::vector<TTemplateFinger> TFingerIdentificadorComum::copiaLista() {
    CriticalSectionGuard guard(sinalTemplates());
    return lstTemplates;
}

} // namespace velmar
