// The password of the central server account: never in config.ini and never in a log line. It comes
// from the environment variable VELMARSRV_CENTRAL_PASSWORD or from the file central.secret in the
// program folder, which must belong to the service user and be closed to everyone else.
#pragma once

#include <optional>
#include <string>

namespace velmar {

inline constexpr const char* kVariavelSenhaCentral = "VELMARSRV_CENTRAL_PASSWORD";
inline constexpr const char* kArquivoSenhaCentral = "central.secret";

// The password, or nullopt with erro saying why there is none (the text never holds the password).
// The environment variable wins when set; the file's first line is the password otherwise.
std::optional<std::string> leSenhaCentral(const std::string& pastaPrograma, std::string& erro);

} // namespace velmar
