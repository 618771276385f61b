// The settings password, kept only as a salted Argon2id hash so that reading config.ini never reveals it.
#pragma once

#include <string>

namespace velmar::settingsPassword {

// The stored form of a password typed in clear; an empty password stores as empty ("no password").
std::string hash(const std::string& password);

// True when stored is a hash this module wrote (as opposed to a password typed into the file).
bool isHash(const std::string& stored);

// True when typed matches stored; an empty stored value accepts anything (no password is set).
bool matches(const std::string& stored, const std::string& typed);

} // namespace velmar::settingsPassword
