// A fixed set of threads running jobs from a bounded queue: request handlers that may block (they
// wait on controller locks) run here, never on the I/O threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmar::net {

class WorkerPool {
public:
    WorkerPool(std::size_t threads, std::size_t queueCapacity);
    // stop().
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues job; false (job dropped unrun) when the queue already holds queueCapacity jobs or the pool
    // is stopping. A job that throws is caught and logged.
    bool tryPost(std::function<void()> job);
    // Refuses new jobs, runs the queued ones, joins the threads. Safe to call twice.
    void stop();

    // Jobs waiting, not counting the running ones.
    std::size_t queued() const;

private:
    void run();

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_; // guarded by mutex_
    bool stopping_ = false;                  // guarded by mutex_
    std::vector<std::thread> threads_;
};

} // namespace velmar::net
