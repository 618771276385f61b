// What the coordinator needs of the fingerprint module; the module plugs itself in at start-up.
#pragma once

#include <string>

namespace velmar {

class FingerModule {
public:
    virtual ~FingerModule() = default;
    // The serial number of the default fingerprint reader (empty when there is none).
    virtual std::string numeroSeriePadrao() = 0;
    // Enrols finger idxDedo of usuario from reader nsFinger; nsPLC is the controller that guides the
    // person. Returns a result word ("OK", "TIME OUT", ...).
    virtual std::string cadastraDigital(const std::string& nsFinger, const std::string& nsPLC,
                                        const std::string& usuario, int idxDedo) = 0;
    // Stores a template sent by a client; templateTexto is 8-bit text in the ANSI code page.
    virtual std::string cadastraTemplateDigital(const std::string& templateTexto) = 0;
    virtual std::string excluiDigital(const std::string& usuarioID, int idxDedo) = 0;
    virtual std::string excluiTodasDigitais(const std::string& usuarioID) = 0;
};

} // namespace velmar
