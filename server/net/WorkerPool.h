// Up to a fixed number of threads running jobs from a bounded queue: request handlers that may block
// (they wait on controller locks) run here, never on the I/O threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmar::net {

class WorkerPool {
public:
    // At most `awake` threads (0: one per core, at least two) are woken for new jobs; the other
    // threads are woken only when queued jobs make no progress for stallAfter, because the awake
    // ones are all stuck in handlers that block or off the processor. Waking every thread under load
    // would only make them queue for the same locks and cores, each job paying a sleep and a wake-up;
    // a short stallAfter keeps the latency a busy machine adds by descheduling an awake thread small.
    // Threads start when jobs first need them, not all with the pool: a service whose servers are
    // rarely asked much does not keep dozens of threads it never uses.
    WorkerPool(std::size_t threads, std::size_t queueCapacity, std::size_t awake = 0,
               std::chrono::milliseconds stallAfter = std::chrono::milliseconds(2));
    // stop().
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues job; false (job dropped unrun) when the queue already holds queueCapacity jobs beyond
    // those the threads not running a job are about to take, or the pool is stopping. A job that throws is
    // caught and logged.
    bool tryPost(std::function<void()> job);
    // Refuses new jobs, runs the queued ones, joins the threads. Safe to call twice.
    void stop();

    // Jobs waiting, not counting the running ones.
    std::size_t queued() const;
    // Threads started so far (never more than the pool's threads).
    std::size_t started() const;

private:
    // Each thread sleeps on a signal of its own, so the thread that went idle last, warm in cache, is
    // the one woken next.
    struct Worker {
        std::condition_variable wake;
        bool woken = false; // guarded by mutex_
    };
    void run(Worker& self);
    void watch();
    // One more thread takes jobs: the last idle one, which the caller then signals (sleeper), or a new
    // one while fewer than the pool's threads have started (sleeper stays nullptr). False when every
    // started thread is awake and no more may start. mutex_ held.
    bool wakeOne(Worker*& sleeper);
    // Whether wakeOne would find a thread. mutex_ held.
    bool canWake() const;

    const std::size_t capacity_;
    const std::size_t threadCount_;
    const std::size_t awakeTarget_;
    const std::chrono::milliseconds stallAfter_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_; // guarded by mutex_
    std::vector<Worker*> idle_;              // guarded by mutex_; the last one went idle last
    std::size_t awake_ = 0;                  // guarded by mutex_: threads not asleep in idle_
    // Guarded by mutex_: threads running a job. Queued jobs the other threads are about to take do not
    // count against the queue's capacity, or a burst arriving faster than threads wake up would be
    // refused while threads sit free.
    std::size_t busy_ = 0;
    std::uint64_t taken_ = 0;      // guarded by mutex_: jobs taken so far
    bool watcherSleeping_ = false; // guarded by mutex_
    bool stopping_ = false;        // guarded by mutex_
    std::condition_variable watcherWake_;
    std::vector<std::unique_ptr<Worker>> workers_; // one per thread the pool may start
    // Grow under mutex_ until stopping_ is set; stop() joins them after that.
    std::vector<std::thread> threads_;
    std::thread watcher_;
};

} // namespace velmar::net
