// Up to a fixed number of threads running jobs from a bounded queue.
#include "WorkerPool.h"

#include "base/OperatorLog.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace velmar::net {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queueCapacity, std::size_t awake,
                       std::chrono::milliseconds stallAfter)
    : capacity_(queueCapacity), threadCount_(std::max<std::size_t>(1, threads)),
      awakeTarget_(awake != 0 ? awake : std::max<std::size_t>(2, std::thread::hardware_concurrency())),
      stallAfter_(stallAfter) {
    for (std::size_t i = 0; i < threadCount_; ++i)
        workers_.push_back(std::make_unique<Worker>());
    threads_.reserve(threadCount_);
}

WorkerPool::~WorkerPool() {
    stop();
}

bool WorkerPool::canWake() const {
    return !idle_.empty() || threads_.size() < threadCount_;
}

bool WorkerPool::wakeOne(Worker*& sleeper) {
    sleeper = nullptr;
    if (!idle_.empty()) {
        sleeper = idle_.back();
        idle_.pop_back();
        sleeper->woken = true;
        ++awake_;
        return true;
    }
    if (threads_.size() >= threadCount_)
        return false;
    try {
        // The watcher is needed only once threads are busy: it starts with the first one.
        if (!watcher_.joinable())
            watcher_ = std::thread([this] { watch(); });
        Worker* worker = workers_[threads_.size()].get();
        threads_.emplace_back([this, worker] { run(*worker); });
    } catch (const std::system_error& e) {
        // Out of threads (a process or memory limit): the threads already started carry on.
        escreveLog(std::string("Rede: nao foi possivel iniciar uma thread: ") + e.what());
        return false;
    }
    ++awake_;
    return true;
}

bool WorkerPool::tryPost(std::function<void()> job) {
    Worker* sleeper = nullptr;
    bool wakeWatcher = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || jobs_.size() >= capacity_ + (threadCount_ - busy_))
            return false;
        jobs_.push_back(std::move(job));
        if (awake_ < awakeTarget_) {
            if (!wakeOne(sleeper) && threads_.empty()) {
                jobs_.pop_back(); // no thread could start to run it
                return false;
            }
        } else if (watcherSleeping_ && canWake()) {
            // Every awake thread is busy: the watcher makes sure this job is not left behind one
            // that blocks.
            watcherSleeping_ = false;
            wakeWatcher = true;
        }
    }
    if (sleeper)
        sleeper->wake.notify_one();
    if (wakeWatcher)
        watcherWake_.notify_one();
    return true;
}

void WorkerPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        idle_.clear();
    }
    for (auto& worker : workers_)
        worker->wake.notify_one();
    watcherWake_.notify_one();
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
    if (watcher_.joinable())
        watcher_.join();
}

std::size_t WorkerPool::queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

std::size_t WorkerPool::started() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::run(Worker& self) {
    bool ranJob = false;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            if (ranJob) {
                --busy_;
                ranJob = false;
            }
            // A thread woken for a job another thread has taken meanwhile goes back to sleep.
            while (jobs_.empty()) {
                if (stopping_)
                    return;
                self.woken = false;
                idle_.push_back(&self);
                --awake_;
                self.wake.wait(lock, [&] { return self.woken || stopping_; });
                if (!self.woken)
                    ++awake_; // woken by stop, not taken out of idle_
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++taken_;
            ++busy_;
            ranJob = true;
        }
        try {
            job();
        } catch (const std::exception& e) {
            escreveLog(std::string("Rede: erro inesperado numa tarefa: ") + e.what());
        } catch (...) {
            escreveLog("Rede: erro inesperado numa tarefa");
        }
    }
}

void WorkerPool::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (jobs_.empty() || !canWake()) {
            watcherSleeping_ = true;
            watcherWake_.wait(lock, [this] { return stopping_ || !watcherSleeping_; });
            continue;
        }
        const std::uint64_t seen = taken_;
        watcherWake_.wait_for(lock, stallAfter_, [this] { return stopping_; });
        // Jobs waited a whole interval and none was taken: the awake threads are held up, so one
        // more thread joins them.
        Worker* sleeper = nullptr;
        if (!stopping_ && !jobs_.empty() && taken_ == seen && wakeOne(sleeper) && sleeper)
            sleeper->wake.notify_one();
    }
}

} // namespace velmar::net
