// The web console's sign-ins.
#include "ConsoleSessions.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace velmar {

ConsoleSessions::ConsoleSessions(Clock clock) : clock_(std::move(clock)) {}

// Throws rather than hand out a token when the generator fails, so a session id or CSRF token is
// never built from unfilled bytes.
std::string ConsoleSessions::randomToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a console session");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(sizeof bytes * 2);
    // Each byte gives two digits, high half first: the byte 0xA7 gives "a7", so 32 bytes make the
    // 64 characters the tests check.
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool ConsoleSessions::sameToken(const std::string& a, const std::string& b) {
    // The size check comes first because CRYPTO_memcmp needs equal lengths; an empty text never
    // matches, so a request with no token or cookie fails even against an empty one.
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

ConsoleSessions::Session ConsoleSessions::open() {
    Session session{randomToken(), randomToken()};
    const auto now = clock_();
    sessions_.with([&](auto& map) {
        // Expired sessions are dropped before the count, so kMax limits only live ones.
        std::erase_if(map, [&](const auto& item) { return now - item.second.lastUse >= kIdle; });
        // When still full, the one with the oldest lastUse is removed, so the map holds at most
        // kMax after the insert; the map is not empty here, so min_element names a real entry.
        if (map.size() >= kMax)
            map.erase(std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            }));
        map[session.id] = Entry{session.csrf, now};
    });
    return session;
}

std::optional<ConsoleSessions::Session> ConsoleSessions::use(const std::string& id) {
    if (id.empty())
        return std::nullopt;
    const auto now = clock_();
    return sessions_.with([&](auto& map) -> std::optional<Session> {
        const auto it = map.find(id);
        if (it == map.end())
            return std::nullopt;
        // The test is ">=", so a session used at t is already gone at exactly t + kIdle.
        if (now - it->second.lastUse >= kIdle) {
            map.erase(it);
            return std::nullopt;
        }
        // Each use restarts the idle time; alive below does not, so a live feed's checks keep no
        // session open.
        it->second.lastUse = now;
        return Session{id, it->second.csrf};
    });
}

bool ConsoleSessions::alive(const std::string& id) const {
    const auto now = clock_();
    return sessions_.with([&](const auto& map) {
        const auto it = map.find(id);
        // Neither refreshes nor erases; an expired entry stays until the next open or use removes
        // it.
        return it != map.end() && now - it->second.lastUse < kIdle;
    });
}

void ConsoleSessions::close(const std::string& id) {
    sessions_.with([&](auto& map) { map.erase(id); });
}

void ConsoleSessions::closeAll() {
    sessions_.with([](auto& map) { map.clear(); });
}

} // namespace velmar
