// The common matcher: the in-memory list of every enrolled template, kept in step with the store, and
// enrolment, deletion and the existence check on top of the store.
#pragma once

#include "TSensorEscopo.h"
#include "TTemplateFinger.h"
#include "base/CriticalSection.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

class TDM;

// Held for every read or change of a matcher's template list and for every store call a matcher makes
// for enrolment, deletion or the existence check: identification (main thread) never races enrolment
// and deletion (request threads). Lock order: sinalTemplates, then the store's own lock.
CriticalSection& sinalTemplates();

class TFingerIdentificadorComum {
public:
    virtual ~TFingerIdentificadorComum();
    TFingerIdentificadorComum(const TFingerIdentificadorComum&) = delete;
    TFingerIdentificadorComum& operator=(const TFingerIdentificadorComum&) = delete;

    virtual void adicionaNaLista(TTemplateFinger Item);
    // Removes every entry of the user (exact comparison).
    virtual void removeDaLista(const std::string& Usuario);
    // Removes every entry of the user with this finger index.
    virtual void removeDaLista(const std::string& Usuario, int indiceDedo);
    // Reads every template from the store (without the lock), then installs them as the list.
    virtual void AtualizaLista();
    // True when the entry's template holds bytes; matchers add the comparison.
    virtual bool identificar(TSensorEscopo& SensorEscopo);
    virtual bool Autenticar(const std::string& Usuario, TSensorEscopo& SensorEscopo);
    // Stores a copy of the template and appends it to the list, so it is matched at once, after every
    // template enrolled before it. A store failure reaches the caller; the list is then unchanged.
    virtual void CadastrarDigital(const TTemplateFinger& TemplateFinger);
    // Deletes the user's templates with this finger index (every finger when indicededo is 0) from the
    // store and the same ones from the list. Throws std::runtime_error when the store failed; nothing
    // is deleted from either then.
    virtual void ExcluirUmaDigital(const std::string& Usuario, int indicededo);
    // Deletes every template of the user from the store and the list; throws as ExcluirUmaDigital.
    virtual void ExcluirDigitais(const std::string& Usuario);
    virtual bool SetarRigidezIdentificacao(int valor);
    virtual bool Conecta();
    virtual bool Desconecta();

    // Whether the matcher's library can read the template, so that it can be stored for identification:
    // one it cannot read would never match. Without a library of its own to ask: any template holding
    // bytes.
    virtual bool templateLegivel(const TTemplateFinger& t);

    // Whether the store holds this user's finger; an empty user id counts as present.
    bool FingerExite(const std::string& usuario, int indiceDedo);
    int qtdDigitais();
    // A copy of the list, in matching order (for checks and the simulator).
    std::vector<TTemplateFinger> copiaLista();
    static bool templateValido(const TTemplateFinger& t) { return t.tamanho() > 0; }

    TDM& DM2() { return dm2_; }

protected:
    // DM2 = nullptr means the process-wide DM(). Loads every stored template into the list.
    explicit TFingerIdentificadorComum(TDM* DM2);

    // Tells the operator, once per stored template and run, that the library could not read it and
    // identification passes over it. Call under sinalTemplates().
    void avisaIlegivel(const TTemplateFinger& t, const std::string& motivo);

    TDM& dm2_;
    std::vector<TTemplateFinger> lstTemplates; // guarded by sinalTemplates()

private:
    std::set<std::pair<std::string, int>> ilegiveisAvisados_; // guarded by sinalTemplates()
};

} // namespace velmar
