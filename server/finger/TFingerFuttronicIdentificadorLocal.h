// The matcher that compares with the reader maker's algorithm library: one library call per stored
// template, in list order; the first accepted one wins.
#pragma once

#include "TFingerIdentificadorComum.h"
#include "sdk/BibliotecaAlgoritmo.h"

#include <cstdint>
#include <memory>

namespace velmar {

class TFingerFuttronicIdentificadorLocal : public TFingerIdentificadorComum {
public:
    // biblioteca may be nullptr (the library could not be loaded): every identification then finds
    // nobody. hDevice 0 opens a handle of the matcher's own (MTInitialize), released on destruction;
    // another value is used as it is and left to its owner. A failed MTInitialize is written to the
    // operator log and leaves hDevice 0.
    explicit TFingerFuttronicIdentificadorLocal(std::shared_ptr<const BibliotecaAlgoritmo> biblioteca,
                                                FTRHANDLE hDevice = 0, TDM* DM2 = nullptr);
    ~TFingerFuttronicIdentificadorLocal() override;

    // Sets the false-accept level requested of matches (library parameter 13); true when the library
    // took it.
    bool SetarRigidezIdentificacao(int valor) override;
    // Clears the entry's user and finger index, then compares its template with every stored one in list
    // order, skipping empty ones. The first match writes the stored template's user, finger index and
    // resolution and the attained level (Rigidez) into the entry's Template; its bytes stay the captured
    // ones. A probe the library cannot read ends it with nobody matched; a stored template it cannot
    // read is passed over (told once to the operator), so one bad template never hides the ones after it.
    bool identificar(TSensorEscopo& SensorEscopo) override;
    // Whether the library takes the template both as the probe and as a stored template.
    bool templateLegivel(const TTemplateFinger& t) override;
    // One-to-one verification is not offered by this matcher: false.
    bool Autenticar(const std::string& Usuario, TSensorEscopo& SensorEscopo) override;

    // Whether the library is loaded and the matcher has a handle: without one no finger is ever matched.
    bool disponivel() const { return hDevice != 0; }
    FTRHANDLE handle() const { return hDevice; }
    std::uint32_t ultimoResultado() const { return rCode; }

private:
    // One stored template as a one-record identify against the handle's probe: the library's result,
    // with the match (if any) in casado and their count in casados. Call under sinalTemplates().
    std::int32_t comparaComSonda(const TTemplateFinger& guardado, FTR_REGISTRO_CASADO& casado,
                                 std::uint32_t& casados) const;

    std::shared_ptr<const BibliotecaAlgoritmo> biblioteca_;
    bool finalizarHDevice = false;
    std::uint32_t rCode = 0; // guarded by sinalTemplates() during identification
    FTRHANDLE hDevice = 0;
};

} // namespace velmar
