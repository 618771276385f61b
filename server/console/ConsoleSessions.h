// The web console's sign-ins: a random session id carried by an HttpOnly cookie, a random CSRF token
// the page sends back on every call that changes something, and an idle expiry. Kept in memory only:
// a restart signs everyone out.
#pragma once

#include "base/Guarded.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmar {

class ConsoleSessions {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A session unused for this long is gone.
    static constexpr std::chrono::hours kIdle{12};
    // Sessions kept at most; a new one beyond it pushes out the one unused the longest.
    static constexpr std::size_t kMax = 256;

    struct Session {
        std::string id;   // the cookie's value
        std::string csrf; // the token calls that change something must carry
    };

    explicit ConsoleSessions(Clock clock = std::chrono::steady_clock::now);

    // Starts a session. Thread-safe.
    Session open();
    // The live session of that id, its idle time started again; nothing when unknown or expired (an
    // expired one is forgotten). Thread-safe.
    std::optional<Session> use(const std::string& id);
    // Whether the id names a live session, without counting this as a use (a live feed's check).
    bool alive(const std::string& id) const;
    // Ends the session; an unknown id does nothing. Thread-safe.
    void close(const std::string& id);
    // Ends every session (the settings password changed).
    void closeAll();

    // 32 random bytes as 64 hexadecimal digits, from the system's generator.
    static std::string randomToken();
    // Compares in a time that does not depend on where the texts differ.
    static bool sameToken(const std::string& a, const std::string& b);

private:
    struct Entry {
        std::string csrf;
        std::chrono::steady_clock::time_point lastUse;
    };

    Clock clock_;
    Guarded<std::unordered_map<std::string, Entry>> sessions_;
};

} // namespace velmar
