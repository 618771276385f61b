// The log thread.
#include "TThreadLog.h"

#include "LogMemo.h"
#include "base/MainLoop.h"

#include <chrono>

namespace velmar {

TThreadLog::TThreadLog(LogMemo& memo, MainLoop& loop)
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
    std::deque<std::string> pending;
    {
        CriticalSectionGuard guard(sinal_);
        pending.swap(strList_);
    }
    for (auto& line : pending)
        memo_.append(std::move(line));
}

void TThreadLog::execute() {
    using namespace std::chrono_literals;
    while (!stopRequested()) {
        if (eventoAddLog_.wait(1000ms)) {
            if (stopRequested())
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
