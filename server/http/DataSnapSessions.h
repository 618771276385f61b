// The live DataSnap sessions: random ids, an idle expiry and a cap on how many live at once.
#pragma once

#include "base/Guarded.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace velmar {

class DataSnapSessions {
public:
    using Clock = std::chrono::steady_clock;
    // Where the store reads the time: the steady clock, or a test's own clock.
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::milliseconds kDefaultExpiry{1200000}; // 20 minutes idle
    // A client that never sends its id back opens a session per request: past this many the
    // session idle longest goes, so memory stays bounded.
    static constexpr std::size_t kDefaultCap = 10000;

    explicit DataSnapSessions(std::chrono::milliseconds expiry = kDefaultExpiry,
                              std::size_t cap = kDefaultCap, Now now = Clock::now);

    // Whether id names a live session; if so its idle time starts again.
    bool reuse(const std::string& id);
    // Opens a session and returns its id (32 hex digits from the system's random source, so one
    // client cannot guess another's).
    std::string open();
    // Ends one session; false when it was not live.
    bool close(const std::string& id);
    // Ends every session ("Parar Servidor").
    void closeAll();

    std::size_t liveCount() const;
    std::chrono::milliseconds expiry() const { return expiry_; }

private:
    struct Session {
        std::string id;
        Clock::time_point lastUsed;
    };
    // Least recently used first; the map points into the list.
    struct State {
        std::list<Session> order;
        std::unordered_map<std::string, std::list<Session>::iterator> byId;
    };
    void dropExpired(State& s, Clock::time_point now) const;

    const std::chrono::milliseconds expiry_;
    const std::size_t cap_;
    const Now now_;
    Guarded<State> state_;
};

} // namespace velmar
