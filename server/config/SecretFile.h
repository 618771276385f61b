// A password that never goes into config.ini: from an environment variable, or from a file in the
// program folder that belongs to the service user and is closed to everyone else.
#pragma once

#include <optional>
#include <string>

namespace velmar {

// The secret, or nullopt with erro saying why there is none (the text never holds the secret). The
// environment variable wins when set; the file's first line is the secret otherwise. what names the
// secret in the error ("senha da conta central").
std::optional<std::string> readSecret(const char* envVar, const char* fileName, const std::string& what,
                                      const std::string& folder, std::string& erro);

} // namespace velmar
