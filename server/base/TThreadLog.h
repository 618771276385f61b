// The log thread: moves operator log lines from any thread into the memo on the loop thread.
#pragma once

#include "OperatorLog.h"
#include "base/CriticalSection.h"
#include "base/Event.h"
#include "base/LogLineTarget.h"
#include "base/WorkerThread.h"

#include <chrono>
#include <string>
#include <vector>

namespace velmar {

class MainLoop;

class TThreadLog : public WorkerThread, public LogSink {
public:
    // memo is not owned and is touched only on loop's thread.
    TThreadLog(LogLineTarget& memo, MainLoop& loop);
    ~TThreadLog() override;

    // Appends the line to the pending list and wakes the thread; never waits for the loop.
    void add(std::string line) override;

    // Moves every pending line into the memo, in order. Runs on the loop thread.
    void flush();

    // How long a woken thread gathers lines before handing them over.
    static constexpr std::chrono::milliseconds kColeta{10};

protected:
    void execute() override;
    void onStopRequested() override { eventoAddLog_.set(); }

private:
    std::vector<std::string> strList_; // guarded by sinal_
    CriticalSection sinal_;
    LogLineTarget& memo_;
    MainLoop& loop_;
    Event eventoAddLog_{Event::Reset::Auto};
};

} // namespace velmar
