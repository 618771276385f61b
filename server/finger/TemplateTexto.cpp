// Writing and reading template texts.
#include "TemplateTexto.h"

#include "Base64Mime.h"
#include "base/TextEncoding.h"
#include "base/TextRules.h"

namespace velmar {

namespace {

constexpr std::size_t kLarguraDedo = 2, kLarguraUsuario = 20, kLarguraTamanho = 4;
// The fixed header is 2 + 20 + 4 = 26 bytes, and the template bytes start right after it.
constexpr std::size_t kCabecalho = kLarguraDedo + kLarguraUsuario + kLarguraTamanho;

// Drops blanks and control characters (every byte up to the blank) at both ends.
std::string_view apara(std::string_view s) {
    // The comparison runs on unsigned char so that bytes of 0x80 and above, such as accented ANSI
    // letters, are not read as negative and cut.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

int numeroOuZero(std::string_view campo) {
    int valor = 0;
    return text::parseWholeNumber(apara(campo), valor) ? valor : 0;
}

} // namespace

// For example, ("7", 2) gives "7 " and ("12345", 4) gives "1234".
std::string completaCampo(std::string_view texto, std::size_t largura) {
    std::string campo(texto.substr(0, largura));
    campo.resize(largura, ' ');
    return campo;
}

std::string templateParaTexto(const TTemplateFinger& t) {
    const std::string tamanho = std::to_string(t.tamanho());
    // The size is checked before padding, because completaCampo would silently cut "10000" to
    // "1000" and the reader would then load a wrong length.
    if (tamanho.size() > kLarguraTamanho)
        throw TemplateTextoInvalido("template de " + tamanho + " bytes não cabe no texto de template");
    std::string claro = completaCampo(std::to_string(t.IndiceDedo), kLarguraDedo) +
                        completaCampo(text::utf8ToAnsi(t.Usuario), kLarguraUsuario) +
                        completaCampo(tamanho, kLarguraTamanho);
    const auto bytes = t.tpt();
    claro.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return codificaBase64Mime(claro);
}

TTemplateFinger templateDeTexto(std::string_view texto) {
    const std::string claro = decodificaBase64Mime(texto);
    // This check also keeps the subtraction claro.size() - kCabecalho further down from wrapping
    // below zero.
    if (claro.size() < kCabecalho)
        throw TemplateTextoInvalido("texto de template curto: " + std::to_string(claro.size()) + " bytes");
    const std::string_view v(claro);
    TTemplateFinger t;
    t.IndiceDedo = numeroOuZero(v.substr(0, kLarguraDedo));
    t.Usuario = text::ansiToUtf8(apara(v.substr(kLarguraDedo, kLarguraUsuario)));
    const int tamanho = numeroOuZero(v.substr(kLarguraDedo + kLarguraUsuario, kLarguraTamanho));
    // Rejecting a negative size here comes before its cast to size_t, where it would turn into a
    // huge count.
    if (tamanho < 0 || static_cast<std::size_t>(tamanho) > TTemplateFinger::kCapacidade)
        throw TemplateTextoInvalido("tamanho de template inválido: " + std::to_string(tamanho));
    if (claro.size() - kCabecalho < static_cast<std::size_t>(tamanho))
        throw TemplateTextoInvalido(
            "texto de template truncado: " + std::to_string(claro.size() - kCabecalho) + " de " +
            std::to_string(tamanho) + " bytes");
    // Only the announced number of bytes is copied, so any extra decoded bytes past it are
    // ignored.
    t.defineTpt(claro.data() + kCabecalho, static_cast<std::size_t>(tamanho));
    return t;
}

} // namespace velmar
