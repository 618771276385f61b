// MIME Base64 on libsodium's codec, wrapped for the line breaks and the lenient reading of template texts.
#include "Base64Mime.h"

#include <sodium.h>

#include <stdexcept>

namespace velmar {

namespace {

constexpr std::string_view kAlfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLinha = 76;

int valor(char c) {
    const auto p = kAlfabeto.find(c);
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

} // namespace

std::string codificaBase64Mime(std::string_view bytes) {
    const int variante = sodium_base64_VARIANT_ORIGINAL;
    std::string corrido(sodium_base64_encoded_len(bytes.size(), variante), '\0');
    sodium_bin2base64(corrido.data(), corrido.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variante);
    corrido.resize(corrido.size() - 1); // the terminating zero
    std::string saida;
    saida.reserve(corrido.size() + corrido.size() / kLinha * 2);
    for (std::size_t i = 0; i < corrido.size(); i += kLinha) {
        if (i)
            saida += "\r\n";
        saida.append(corrido, i, kLinha);
    }
    return saida;
}

std::string decodificaBase64Mime(std::string_view texto) {
    std::string limpo;
    limpo.reserve(texto.size());
    for (char c : texto)
        if (valor(c) >= 0)
            limpo += c;
    if (limpo.size() % 4 == 1)
        limpo.pop_back();
    // The codec refuses a tail whose unused low bits are set; they carry nothing, so they are cleared.
    if (const std::size_t resto = limpo.size() % 4; resto != 0) {
        const int semUso = resto == 2 ? 0x0F : 0x03;
        limpo.back() = kAlfabeto[static_cast<std::size_t>(valor(limpo.back()) & ~semUso)];
    }
    std::string bytes(limpo.size() / 4 * 3 + 2, '\0');
    std::size_t lidos = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), limpo.data(),
                          limpo.size(), nullptr, &lidos, nullptr,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
        throw std::logic_error("Base64: texto filtrado recusado pelo decodificador");
    bytes.resize(lidos);
    return bytes;
}

} // namespace velmar
