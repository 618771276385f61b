// The [MQTT] section of config.ini, checked: the bridge is off while URL is empty (the default).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace velmar {

class TConfigIni;

struct MqttSettings {
    std::string host;
    int port = 1883;
    bool tls = false;                 // mqtts://
    std::string prefix;               // PREFIXO, default "velmarsrv/<host name>"
    std::string user;                 // USUARIO
    std::string caFile;               // CA
    std::string clientId;             // ID_CLIENTE, default from the prefix (the same on every start)
    std::chrono::hours retention{72}; // RETENCAO_HORAS
    bool methods = false;             // METODOS=1

    bool operator==(const MqttSettings&) const = default;

    // nullopt when the bridge is off (empty URL) or the settings are wrong, erro then saying why (empty
    // when it is simply off).
    static std::optional<MqttSettings> read(const TConfigIni& ini, const std::string& hostName,
                                            std::string& erro);
    // "mqtt://host[:port]" or "mqtts://host[:port]" into host, port and tls; false with erro otherwise.
    static bool parseUrl(const std::string& url, MqttSettings& out, std::string& erro);
};

} // namespace velmar
