// The operator log as the console's live feed.
#include "LiveLog.h"

#include <algorithm>
#include <chrono>

namespace velmar {

LiveLog::LiveLog() {
    // The second callback sets stopping under the state's lock, so feed's wait predicate becomes
    // true at once instead of after its one-second timeout.
    thread_.start([this] { feed(); }, [this] { state_.with([](State& s) { s.stopping = true; }); });
}

LiveLog::~LiveLog() {
    // Joined here, before the members go, so feed never touches a destroyed state.
    thread_.stopAndJoin();
}

LiveLog::Lines LiveLog::after(const State& state, std::uint64_t place) {
    Lines out;
    out.next = state.written;
    // Example: 250 lines written with 200 kept gives first = 50; a reader at place 10 starts from
    // 50 and gets places 51 to 250, each at index p - first.
    const std::uint64_t first = state.written - state.kept.size(); // the place before the oldest kept
    const std::uint64_t from = std::max(place, first);
    for (std::uint64_t p = from; p < state.written; ++p)
        out.lines.push_back(state.kept[static_cast<std::size_t>(p - first)]);
    return out;
}

void LiveLog::append(std::span<const std::string> lines) {
    if (lines.empty())
        return;
    state_.with([&](State& s) {
        for (const auto& line : lines) {
            s.kept.push_back(line);
            if (s.kept.size() > kKept)
                s.kept.pop_front();
        }
        // written counts every line, including those pushed out of kept, so places keep rising
        // without a gap.
        s.written += lines.size();
    });
}

void LiveLog::waitAfter(std::uint64_t place, Ready ready) {
    std::optional<Lines> now = state_.with([&](State& s) -> std::optional<Lines> {
        // A place beyond the last line (a reader from before a restart) starts from the kept ones.
        if (place > s.written)
            place = 0;
        // A reader is answered at once only when lines exist past its place; one already at
        // written is queued.
        if (place < s.written && !s.kept.empty())
            return after(s, place);
        s.waiters.push_back(Waiter{place, std::move(ready)});
        return std::nullopt;
    });
    // ready is called after the lock is released, so it may take locks of its own or call back
    // into this object.
    if (now)
        ready(std::move(*now));
}

std::uint64_t LiveLog::last() const {
    return state_.read([](const State& s) { return s.written; });
}

std::size_t LiveLog::waiting() const {
    return state_.read([](const State& s) { return s.waiters.size(); });
}

void LiveLog::feed() {
    while (!thread_.stopRequested()) {
        // The readers whose lines have come, with their lines, taken under the lock and called after.
        auto due = state_.waitFor(
            std::chrono::milliseconds(1000),
            [](const State& s) {
                // Wakes when stopping, or when at least one waiter's place is behind the last
                // line.
                return s.stopping || std::any_of(s.waiters.begin(), s.waiters.end(),
                                                 [&](const Waiter& w) { return w.place < s.written; });
            },
            [](State& s) {
                std::vector<std::pair<Ready, Lines>> out;
                // Each due waiter is removed as its lines are taken, so its callback runs once;
                // the callbacks run only after waitFor returns and the lock is released.
                std::erase_if(s.waiters, [&](Waiter& w) {
                    if (w.place >= s.written)
                        return false;
                    out.emplace_back(std::move(w.ready), after(s, w.place));
                    return true;
                });
                return out;
            });
        if (due)
            for (auto& [ready, lines] : *due)
                ready(std::move(lines));
    }
}

} // namespace velmar
