// The settings password as a salted Argon2id hash (libsodium).
#include "SettingsPassword.h"

#include <sodium.h>

#include <stdexcept>

namespace velmar::settingsPassword {

namespace {

void ensureSodium() {
    // The static runs sodium_init once per process, and every later call sees the same result;
    // only a negative value means failure (0 for the first start, 1 when already started).
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

std::string hash(const std::string& password) {
    if (password.empty())
        return {};
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    // The result is a NUL-terminated string holding the algorithm, its parameters, a fresh salt
    // and the hash, so two hashes of one password differ.
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("not enough memory to hash the settings password");
    return out;
}

bool isHash(const std::string& stored) {
    // Only the prefix is checked, not the rest of the string.
    return stored.rfind("$argon2id$", 0) == 0;
}

bool matches(const std::string& stored, const std::string& typed) {
    if (stored.empty())
        return true;
    // A stored value that is neither empty nor a hash matches nothing typed.
    if (!isHash(stored))
        return false;
    ensureSodium();
    return crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) == 0;
}

} // namespace velmar::settingsPassword
