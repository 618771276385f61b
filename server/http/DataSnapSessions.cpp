// The live DataSnap sessions.
#include "DataSnapSessions.h"

#include <cstdio>
#include <random>
#include <utility>

namespace velmar {

namespace {

// Keeps sessions in a list ordered from least to most recently used, with a map from id to list
// position, both behind one lock. reuse() and open() first drop expired sessions from the list's
// front, stopping at the first fresh one. reuse() moves a found session to the back; open() evicts
// from the front until under the cap, then appends. Ids are four 32-bit draws written as 32 hex
// digits and are drawn again on collision.
std::string newId() {
    // std::random_device reads the kernel's random source on Linux; one per thread, never shared.
    thread_local std::random_device source;
    std::string id;
    char hex[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(source()));
        id += hex;
    }
    return id;
}

} // namespace

DataSnapSessions::DataSnapSessions(std::chrono::milliseconds expiry, std::size_t cap, Now now)
    : expiry_(expiry), cap_(cap < 1 ? 1 : cap), now_(std::move(now)) {}

void DataSnapSessions::dropExpired(State& s, Clock::time_point now) const {
    while (!s.order.empty() && now - s.order.front().lastUsed >= expiry_) {
        s.byId.erase(s.order.front().id);
        s.order.pop_front();
    }
}

bool DataSnapSessions::reuse(const std::string& id) {
    const auto now = now_();
    return state_.with([&](State& s) {
        dropExpired(s, now);
        const auto it = s.byId.find(id);
        if (it == s.byId.end())
            return false;
        it->second->lastUsed = now;
        // splice relinks the node without copying it, so the iterator stored in the map stays
        // valid.
        s.order.splice(s.order.end(), s.order, it->second);
        return true;
    });
}

std::string DataSnapSessions::open() {
    const auto now = now_();
    std::string id = newId();
    state_.with([&](State& s) {
        dropExpired(s, now);
        while (s.byId.contains(id))
            id = newId();
        while (s.order.size() >= cap_) {
            s.byId.erase(s.order.front().id);
            s.order.pop_front();
        }
        s.order.push_back({id, now});
        s.byId.emplace(id, std::prev(s.order.end()));
    });
    return id;
}

bool DataSnapSessions::close(const std::string& id) {
    return state_.with([&](State& s) {
        const auto it = s.byId.find(id);
        if (it == s.byId.end())
            return false;
        s.order.erase(it->second);
        s.byId.erase(it);
        return true;
    });
}

void DataSnapSessions::closeAll() {
    state_.with([](State& s) {
        s.order.clear();
        s.byId.clear();
    });
}

std::size_t DataSnapSessions::liveCount() const {
    return state_.with([](const State& s) { return s.byId.size(); });
}

} // namespace velmar
