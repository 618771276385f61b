// The operator log as the console's live feed: the last lines kept, and readers waiting for the next
// ones. A waiting reader is a callback, not a thread: handing out new lines costs one small call per
// reader, made on a thread of this object's own, never on the thread that writes the lines (the loop,
// which serves the doors).
#pragma once

#include "base/WaitableGuarded.h"
#include "base/WorkerThread.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmar {

class LiveLog {
public:
    // Lines kept for a reader who comes in (the last ones written).
    static constexpr std::size_t kKept = 200;

    // The lines after a reader's place and the place after them. A line's place is its number in the
    // order written, from 1; a reader at 0 has read nothing.
    struct Lines {
        std::vector<std::string> lines;
        std::uint64_t next = 0; // the place of the last line handed over
    };
    using Ready = std::function<void(Lines)>;

    LiveLog();
    ~LiveLog();
    LiveLog(const LiveLog&) = delete;
    LiveLog& operator=(const LiveLog&) = delete;

    // Adds lines in order. Any thread; returns at once (the readers hear on the feed's thread).
    void append(std::span<const std::string> lines);
    // Hands ready (once) the kept lines after place: at once, on this thread, when there are any;
    // otherwise on the feed's thread as soon as one is written. Lines older than the kept ones are
    // skipped. Must not be called from ready itself with a lock ready's caller needs.
    void waitAfter(std::uint64_t place, Ready ready);
    // The place of the last line written.
    std::uint64_t last() const;
    // Readers waiting now (tests and benchmarks).
    std::size_t waiting() const;

private:
    struct Waiter {
        std::uint64_t place;
        Ready ready;
    };
    struct State {
        std::deque<std::string> kept;
        std::uint64_t written = 0;
        std::vector<Waiter> waiters;
        bool stopping = false;
    };
    static Lines after(const State& state, std::uint64_t place);
    void feed();

    WaitableGuarded<State> state_;
    WorkerThread thread_{"LiveLog"}; // last: joined before the state goes
};

} // namespace velmar
