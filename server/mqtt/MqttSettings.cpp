// The [MQTT] settings.
#include "MqttSettings.h"

#include "base/TextRules.h"
#include "config/TConfigIni.h"

#include <charconv>

namespace velmar {

namespace {

constexpr const char* kSecao = "MQTT";

// The whole text must be digits within the inclusive range: "80x" and "65536" both fail, and out
// is left untouched.
bool inteiro(const std::string& texto, int minimo, int maximo, int& out) {
    int v = 0;
    const auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
    if (ec != std::errc() || fim != texto.data() + texto.size() || v < minimo || v > maximo)
        return false;
    out = v;
    return true;
}

} // namespace

bool MqttSettings::parseUrl(const std::string& url, MqttSettings& out, std::string& erro) {
    std::string resto;
    if (url.rfind("mqtt://", 0) == 0) {
        out.tls = false;
        out.port = 1883;
        resto = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        out.tls = true;
        out.port = 8883;
        resto = url.substr(8);
    } else {
        erro = "URL do MQTT invalida (use mqtt://servidor:porta ou mqtts://servidor:porta): " + url;
        return false;
    }
    if (!resto.empty() && resto.back() == '/')
        resto.pop_back();
    const auto doisPontos = resto.rfind(':');
    if (doisPontos != std::string::npos && resto.find(']') == std::string::npos) {
        if (!inteiro(resto.substr(doisPontos + 1), 1, 65535, out.port)) {
            erro = "porta invalida na URL do MQTT: " + url;
            return false;
        }
        resto.resize(doisPontos);
    }
    // The host must be non-empty and free of '/', '@' and spaces, so a URL with a path or
    // credentials is refused.
    if (resto.empty() || resto.find_first_of("/@ ") != std::string::npos) {
        erro = "servidor invalido na URL do MQTT: " + url;
        return false;
    }
    out.host = resto;
    return true;
}

std::optional<MqttSettings> MqttSettings::read(const TConfigIni& ini, const std::string& hostName,
                                               std::string& erro) {
    // Cleared first, so that nullopt with an empty erro means the bridge is off.
    erro.clear();
    const std::string url = std::string(text::trim(ini.ler(kSecao, "URL")));
    if (url.empty())
        return std::nullopt;
    MqttSettings s;
    if (!parseUrl(url, s, erro))
        return std::nullopt;
    s.prefix = std::string(text::trim(ini.ler(kSecao, "PREFIXO")));
    if (s.prefix.empty())
        s.prefix = "velmarsrv/" + hostName;
    // Trailing slashes are stripped because topic() adds its own: "a/b//" becomes "a/b", and "///"
    // becomes empty and is refused.
    while (!s.prefix.empty() && s.prefix.back() == '/')
        s.prefix.pop_back();
    // + and # are MQTT wildcards, which a published topic may not contain.
    if (s.prefix.empty() || s.prefix.find_first_of("+#") != std::string::npos) {
        erro = "PREFIXO do MQTT invalido (sem + nem #): " + ini.ler(kSecao, "PREFIXO");
        return std::nullopt;
    }
    s.user = ini.ler(kSecao, "USUARIO");
    s.caFile = ini.ler(kSecao, "CA");
    s.clientId = std::string(text::trim(ini.ler(kSecao, "ID_CLIENTE")));
    if (s.clientId.empty())
        s.clientId = s.prefix; // stable across restarts, and different for every prefix
    const std::string horas = std::string(text::trim(ini.ler(kSecao, "RETENCAO_HORAS")));
    // 72 hours when the key is empty; otherwise the value must lie between 1 and 8760.
    int h = 72;
    if (!horas.empty() && !inteiro(horas, 1, 24 * 365, h)) {
        erro = "RETENCAO_HORAS do MQTT invalido (1 a 8760): " + horas;
        return std::nullopt;
    }
    s.retention = std::chrono::hours(h);
    // Only exactly "1" turns requests on.
    s.methods = text::trim(ini.ler(kSecao, "METODOS")) == "1";
    return s;
}

} // namespace velmar
