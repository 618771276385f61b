// A plain main loop of our own for headless runs and tests: one thread runs queued work until quit().
#pragma once

#include "MainLoop.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace velmar {

class HeadlessMainLoop : public MainLoop {
public:
    HeadlessMainLoop() = default;
    ~HeadlessMainLoop() override;
    HeadlessMainLoop(const HeadlessMainLoop&) = delete;
    HeadlessMainLoop& operator=(const HeadlessMainLoop&) = delete;

    void post(std::function<void()> fn) override;
    bool invoke(const std::function<void()>& fn) override;
    bool isLoopThread() const override;

    // Runs queued work on the calling thread until quit(); that thread is the loop thread meanwhile.
    // Work still queued when quit() is seen is run before run() returns. Work left queued when the loop
    // is destroyed is dropped unrun, and its invokers get false.
    void run();
    // Starts run() on a thread of its own (tests and tools); stop() quits and joins it.
    void start();
    void stop();
    // Makes run() return; callable from any thread, also from a signal-watching thread.
    void quit();

    // Runs everything queued so far on the calling thread (tests that own no loop thread).
    void drain();
    // How many items wait to run.
    std::size_t queued() const;

    // Receives the message of an error that escaped posted work; the loop goes on. Without a
    // handler the message goes to standard error. Set before the loop runs.
    void setErrorHandler(std::function<void(const std::string&)> handler) {
        errorHandler_ = std::move(handler);
    }

private:
    bool runOne(std::unique_lock<std::mutex>& lock);
    void reportError(const std::string& message);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool quitting_ = false;
    bool stopped_ = false;
    std::thread::id loopThread_;
    std::thread ownThread_;
    std::function<void(const std::string&)> errorHandler_;
};

} // namespace velmar
