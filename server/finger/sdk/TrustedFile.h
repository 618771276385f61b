// Whether a vendor library file may be loaded: only one that nobody but root or this program's user could
// have put there.
#pragma once

#include <string>

namespace velmar {

// The library runs with the program's rights, and its path is a setting that remote clients may change.
// caminho must be absolute; the file and every folder above it must belong to root or to this user and
// must not be writable by others (a folder with the sticky bit, like /tmp, may be). False with the
// reason in motivo otherwise.
bool isTrustedFile(const std::string& caminho, std::string& motivo);

} // namespace velmar
