// The log thread.
#include "TThreadLog.h"

#include "base/MainLoop.h"

#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmar {

TThreadLog::TThreadLog(LogLineTarget& memo, MainLoop& loop)
    : WorkerThread("TThreadLog"), memo_(memo), loop_(loop) {}

TThreadLog::~TThreadLog() {
    stopAndJoin();
}

void TThreadLog::add(std::string line) {
    {
        CriticalSectionGuard guard(sinal_);
        strList_.push_back(std::move(line));
    }
    eventoAddLog_.set();
}

void TThreadLog::flush() {
    // Take the pending lines in one swap so writers never wait while the memo (and whatever
    // shows it) handles them; flushes run one after another on the loop thread, so order holds.
    std::vector<std::string> pending;
    {
        CriticalSectionGuard guard(sinal_);
        pending.swap(strList_);
    }
    memo_.append(std::move(pending));
}

void TThreadLog::execute() {
    using namespace std::chrono_literals;
    // The lowest priority a thread can give itself: moving lines to the memo never competes with the
    // work the lines describe.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    while (!stopRequested()) {
        if (eventoAddLog_.wait(1000ms)) {
            // The display may lag a little: gathering the lines of a burst into one hand-over spares
            // the loop a wake-up per line when many threads write at once.
            if (!sleepFor(kColeta))
                break;
            if (!loop_.invoke([this] { flush(); }))
                break;
        } else {
            // A line added between a flush and the next wait is caught here.
            CriticalSectionGuard guard(sinal_);
            if (!strList_.empty())
                eventoAddLog_.set();
        }
    }
}

} // namespace velmar
