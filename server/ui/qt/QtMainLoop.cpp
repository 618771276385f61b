// The main loop in window mode.
#include "QtMainLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <exception>
#include <future>

namespace velmar {

QtMainLoop::QtMainLoop() : thread_(QThread::currentThread()), receiver_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() {
    stop();
}

void QtMainLoop::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (stopped_)
        return;
    queue_.push_back(std::move(fn));
    if (scheduled_)
        return;
    scheduled_ = true;
    // One queued call drains everything posted until it runs: a burst costs one Qt event.
    QMetaObject::invokeMethod(
        receiver_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

bool QtMainLoop::invoke(const std::function<void()>& fn) {
    if (isLoopThread()) {
        fn();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto result = done->get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return false;
    }
    // The queued item owns the only reference to the promise, so dropping it unrun breaks the promise.
    post([&fn, done = std::move(done)] {
        try {
            fn();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    // Dropped unrun when the loop stops first: the promise is then broken.
    try {
        result.get();
    } catch (const std::future_error&) {
        return false;
    }
    return true;
}

bool QtMainLoop::isLoopThread() const {
    return QThread::currentThread() == thread_;
}

void QtMainLoop::protegido(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        if (errorHandler_)
            errorHandler_(e.what());
        else
            std::fprintf(stderr, "main loop: %s\n", e.what());
    } catch (...) {
        if (errorHandler_)
            errorHandler_("unknown error");
    }
}

void QtMainLoop::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
        scheduled_ = false;
    }
    for (auto& fn : batch)
        protegido(fn);
}

void QtMainLoop::run() {
    QCoreApplication::exec();
    // Work queued before the loop ended still runs; whatever comes later is dropped.
    drain();
    stop();
}

void QtMainLoop::quit() {
    QMetaObject::invokeMethod(
        receiver_.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void QtMainLoop::stop() {
    std::deque<std::function<void()>> leftovers;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        leftovers.swap(queue_);
    }
    leftovers.clear(); // breaks the promises of waiting invokers
}

} // namespace velmar
