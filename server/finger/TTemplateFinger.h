// One enrolled finger: its user, finger index, the template bytes the reader's library made and the
// numbers that come with them; also the class operations on the template store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmar {

class TDM;

class TTemplateFinger {
public:
    // The most template bytes one object holds.
    static constexpr std::size_t kCapacidade = 10000;

    int IndiceDedo = 0;  // as the enrolling caller gave it; no range is enforced
    int Resolucao = 0;   // resolution the template was taken at, 0 when unknown
    int Rigidez = 0;     // as enrolled; after an identification, the false-accept level of the match
    std::string Usuario; // UTF-8; empty while the template belongs to nobody

    // Number of valid template bytes, 0 to kCapacidade; 0 means there is no template.
    int tamanho() const { return static_cast<int>(tpt_.size()); }
    std::span<const std::uint8_t> tpt() const { return tpt_; }
    // Replaces the template bytes; throws std::length_error past kCapacidade (nothing changes then).
    void defineTpt(std::span<const std::uint8_t> bytes);
    void defineTpt(const void* bytes, std::size_t n);
    void limpaTpt() { tpt_.clear(); }

    bool operator==(const TTemplateFinger&) const = default;

    // --- Class operations on the store; DM2 = nullptr means the process-wide DM().
    static void Cadastrar(const TTemplateFinger& Template, TDM* DM2 = nullptr);
    static std::vector<TTemplateFinger> Lista(TDM* DM2 = nullptr);
    static std::vector<TTemplateFinger> Consultar(const std::string& Usuario, TDM* DM2 = nullptr);
    static bool FingerExite(const std::string& usuario, int indiceDedo, TDM* DM2 = nullptr);
    // Both return 0, or -1 when the store failed (nothing was deleted then).
    static int ApagarUsuario(const std::string& Usuario, TDM* DM2 = nullptr);
    static int ApagarDigitalUsuario(const std::string& Usuario, int IndiceDedo, TDM* DM2 = nullptr);
    static void ApagarUsuariosqueComecemCom(const std::string& Usuario, TDM* DM2 = nullptr);
    static void ApagarUsuariosEXCETOqueComecemCom(const std::string& Usuario, TDM* DM2 = nullptr);
    static void ApagaTodasAsDigitais(TDM* DM2 = nullptr);

private:
    // Owned copy of the template bytes; never longer than kCapacidade.
    std::vector<std::uint8_t> tpt_;
};

} // namespace velmar
