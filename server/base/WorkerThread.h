// Base of the system's worker threads: a stoppable std::jthread that notices a stop request at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace velmar {

class WorkerThread {
public:
    explicit WorkerThread(std::string name);
    // Requests a stop and joins; a derived class must call stopAndJoin() in its own destructor so
    // that execute() never runs on a half-destroyed object.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void start();
    // Asks execute() to return; wakes sleepFor() and every wakeable wait at once.
    void requestStop();
    void stopAndJoin();
    bool isRunning() const { return thread_.joinable(); }
    const std::string& name() const { return name_; }

protected:
    // The thread's work; return when stopRequested() becomes true. An exception that escapes is
    // caught and reported on standard error, and the thread ends.
    virtual void execute() = 0;
    // Called after requestStop(); lets a derived class wake waits of its own (events, queues).
    virtual void onStopRequested() {}

    bool stopRequested() const { return stop_.stop_requested(); }
    std::stop_token stopToken() const { return stop_; }
    // Sleeps for d; returns false at once when a stop is requested meanwhile.
    bool sleepFor(std::chrono::milliseconds d);

private:
    const std::string name_;
    std::stop_source stopSource_;
    std::stop_token stop_;
    std::mutex sleepMutex_;
    std::condition_variable_any sleepWake_;
    std::jthread thread_;
};

} // namespace velmar
