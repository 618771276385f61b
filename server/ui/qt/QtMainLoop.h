// The main loop in window mode: work handed over from any thread runs on the Qt GUI thread, in order.
#pragma once

#include "base/Guarded.h"
#include "base/MainLoop.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QObject;
class QThread;

namespace velmar {

class QtMainLoop : public MainLoop {
public:
    // On the GUI thread, once the QApplication exists.
    QtMainLoop();
    ~QtMainLoop() override;
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void post(std::function<void()> fn) override;
    bool invoke(const std::function<void()>& fn) override;
    bool isLoopThread() const override;

    // Runs the Qt event loop until quit(); afterwards work handed over is dropped and invokers get
    // false, so no thread waits for a loop that is gone.
    void run();
    // Any thread.
    void quit();
    // From now on work handed over is dropped and invokers get false (run() ends with this; a test
    // that pumps events itself calls it before joining threads that may invoke).
    void stop();

    // Receives the message of an error that escaped handed-over work; the loop goes on.
    void setErrorHandler(std::function<void(const std::string&)> handler) {
        errorHandler_ = std::move(handler);
    }
    // Runs fn and reports what it throws to the error handler (for the window's own handlers, whose
    // exceptions must never unwind through Qt).
    void protegido(const std::function<void()>& fn);

private:
    void drain();

    QThread* thread_;
    std::unique_ptr<QObject> receiver_;
    // Work posted from any thread, waiting for the Qt thread.
    struct Queue {
        std::deque<std::function<void()>> items;
        bool scheduled = false; // a drain is already queued
        bool stopped = false;
    };
    Guarded<Queue> queue_;
    std::function<void(const std::string&)> errorHandler_;
};

} // namespace velmar
