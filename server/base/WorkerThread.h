// A stoppable thread held as a member: it notices a stop request at once and joins in its own
// destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace velmar {

// The owner declares it as its LAST member: members are destroyed in reverse order, so the thread is
// stopped and joined before anything its body uses goes away, with no destructor code in the owner.
class WorkerThread {
public:
    explicit WorkerThread(std::string name);
    // Requests a stop and joins.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs body on a new thread (once; later calls do nothing). body returns when stopRequested()
    // becomes true; an exception that escapes it is reported on standard error and ends the thread.
    // onStop, when given, runs in requestStop() to wake waits that do not watch stopToken() (a
    // request in progress on a socket, say).
    void start(std::function<void()> body, std::function<void()> onStop = {});
    // Asks body to return; wakes sleepFor() and every wait on stopToken() at once.
    void requestStop();
    // requestStop(), then waits for body to return. Called from the thread itself (its owner freed by
    // the thread it owns) the process aborts: neither waiting nor leaving the thread running is sound.
    void stopAndJoin();

    bool isRunning() const { return thread_.joinable(); }
    const std::string& name() const { return name_; }
    bool stopRequested() const { return stop_.stop_requested(); }
    std::stop_token stopToken() const { return stop_; }
    // Sleeps for d; returns false at once when a stop is requested meanwhile.
    bool sleepFor(std::chrono::milliseconds d);

private:
    const std::string name_;
    std::stop_source stopSource_;
    std::stop_token stop_;
    std::function<void()> onStop_; // set before the thread starts, read by requestStop()
    std::mutex sleepMutex_;
    std::condition_variable_any sleepWake_;
    std::jthread thread_;
};

} // namespace velmar
