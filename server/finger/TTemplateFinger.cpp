// Template bytes and the class operations that forward to the store's statements.
#include "TTemplateFinger.h"

#include "TTemplateFingerDB.h"

#include <stdexcept>

namespace velmar {

void TTemplateFinger::defineTpt(std::span<const std::uint8_t> bytes) {
    // The size is checked before anything is assigned, so on the throw the previous bytes remain.
    // For example, 10001 bytes throws and 10000 bytes is accepted.
    if (bytes.size() > kCapacidade)
        throw std::length_error("template de " + std::to_string(bytes.size()) + " bytes; o maximo e " +
                                std::to_string(kCapacidade));
    tpt_.assign(bytes.begin(), bytes.end());
}

void TTemplateFinger::defineTpt(const void* bytes, std::size_t n) {
    // The pointer is read as n bytes; n = 0 leaves an empty template.
    defineTpt(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), n));
}

// Every class operation below forwards its arguments to TTemplateFingerDB unchanged, including a
// null DM2.
void TTemplateFinger::Cadastrar(const TTemplateFinger& Template, TDM* DM2) {
    TTemplateFingerDB::Cadastrar(Template, DM2);
}

std::vector<TTemplateFinger> TTemplateFinger::Lista(TDM* DM2) {
    return TTemplateFingerDB::Lista(DM2);
}

std::vector<TTemplateFinger> TTemplateFinger::Consultar(const std::string& Usuario, TDM* DM2) {
    return TTemplateFingerDB::Consultar(Usuario, DM2);
}

bool TTemplateFinger::FingerExite(const std::string& usuario, int indiceDedo, TDM* DM2) {
    return TTemplateFingerDB::FingerExite(usuario, indiceDedo, DM2);
}

// Finger index 0 tells Apagar to delete every finger of the user. ApagarDigitalUsuario with
// IndiceDedo 0 therefore also deletes them all.
int TTemplateFinger::ApagarUsuario(const std::string& Usuario, TDM* DM2) {
    return TTemplateFingerDB::Apagar(Usuario, 0, DM2);
}

int TTemplateFinger::ApagarDigitalUsuario(const std::string& Usuario, int IndiceDedo, TDM* DM2) {
    return TTemplateFingerDB::Apagar(Usuario, IndiceDedo, DM2);
}

void TTemplateFinger::ApagarUsuariosqueComecemCom(const std::string& Usuario, TDM* DM2) {
    TTemplateFingerDB::ApagarUsuariosqueComecemCom(Usuario, DM2);
}

void TTemplateFinger::ApagarUsuariosEXCETOqueComecemCom(const std::string& Usuario, TDM* DM2) {
    TTemplateFingerDB::ApagarUsuariosEXCETOqueComecemCom(Usuario, DM2);
}

void TTemplateFinger::ApagaTodasAsDigitais(TDM* DM2) {
    TTemplateFingerDB::ApagaTodasAsDigitais(DM2);
}

} // namespace velmar
