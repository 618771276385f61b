// The log thread.
#include "TThreadLog.h"

#include "base/MainLoop.h"

#include <iterator>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace velmar {

TThreadLog::TThreadLog(LogLineTarget& memo, MainLoop& loop) : memo_(memo), loop_(loop) {}

void TThreadLog::start() {
    thread_.start([this] { execute(); });
}

void TThreadLog::add(std::string line) {
    strList_.push(std::move(line));
}

void TThreadLog::flush() {
    // Take the pending lines in one step so writers never wait while the memo (and whatever shows it)
    // handles them; flushes run one after another on the loop thread, so order holds.
    std::deque<std::string> pending = strList_.drain();
    memo_.append(std::vector<std::string>(std::make_move_iterator(pending.begin()),
                                          std::make_move_iterator(pending.end())));
}

void TThreadLog::execute() {
    // The lowest priority a thread can give itself: moving lines to the memo never competes with the
    // work the lines describe.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    while (!thread_.stopRequested()) {
        // The wait looks at the list itself, so a line added between a flush and this wait is seen
        // at once; the time-out only bounds how long a stop could go unnoticed by other means.
        if (!strList_.waitFor(thread_.stopToken(), kEspera))
            continue;
        // The display may lag a little: gathering the lines of a burst into one hand-over spares the
        // loop a wake-up per line when many threads write at once.
        if (!thread_.sleepFor(kColeta))
            break;
        if (!loop_.invoke([this] { flush(); }))
            break;
    }
}

} // namespace velmar
