// The result words the operations answer with, spelt once: peers compare them letter for letter.
#pragma once

namespace velmar::resultado {

inline constexpr const char* kOk = "OK";
inline constexpr const char* kErroDesconhecido = "ERRO DESCONHECIDO";
inline constexpr const char* kNumeroSerieNaoEncontrado = "NUMERO DE SERIE NAO ENCONTRADO";
inline constexpr const char* kDataInvalida = "DATA INVALIDA";
inline constexpr const char* kValorInteiroInvalido = "VALOR INTEIRO INVALIDO";
inline constexpr const char* kTimeOut = "TIME OUT";
inline constexpr const char* kValorInvalido = "valor invalido";
inline constexpr const char* kMetodoDesconhecido = "METODO DESCONHECIDO";
inline constexpr const char* kReleInvalido = "VALOR DO PARAMETRO RELE DEVE SER 1 OU 2";
inline constexpr const char* kTempoInvalido = "VALOR DO PARAMETRO TEMPO DEVE SER NUMERICO";

} // namespace velmar::resultado
