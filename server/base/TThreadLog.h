// The log thread: moves operator log lines from any thread into the memo on the loop thread.
#pragma once

#include "OperatorLog.h"
#include "base/LogLineTarget.h"
#include "base/WorkQueue.h"
#include "base/WorkerThread.h"

#include <chrono>
#include <string>

namespace velmar {

class MainLoop;

class TThreadLog : public LogSink {
public:
    // memo is not owned and is touched only on loop's thread.
    TThreadLog(LogLineTarget& memo, MainLoop& loop);

    void start();
    // Appends the line to the pending list and wakes the thread; never waits for the loop.
    void add(std::string line) override;

    // Moves every pending line into the memo, in order. Runs on the loop thread.
    void flush();

    // Stops the thread (lines still pending stay for a last flush()).
    void stopAndJoin() { thread_.stopAndJoin(); }

    // How long a woken thread gathers lines before handing them over.
    static constexpr std::chrono::milliseconds kColeta{10};
    // How long the thread waits for a line before it looks again.
    static constexpr std::chrono::milliseconds kEspera{1000};

private:
    void execute();

    WorkQueue<std::string> strList_;
    LogLineTarget& memo_;
    MainLoop& loop_;
    WorkerThread thread_{"TThreadLog"}; // last: joined before the members above go
};

} // namespace velmar
