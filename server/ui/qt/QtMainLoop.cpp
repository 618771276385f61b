// The main loop in window mode.
#include "QtMainLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <exception>

namespace velmar {

QtMainLoop::QtMainLoop() : thread_(QThread::currentThread()), receiver_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() {
    stop();
}

void QtMainLoop::post(std::function<void()> fn) {
    auto queue = queue_.lock();
    if (queue->stopped)
        return;
    queue->items.push_back(std::move(fn));
    if (queue->scheduled)
        return;
    queue->scheduled = true;
    // One queued call drains everything posted until it runs: a burst costs one Qt event.
    QMetaObject::invokeMethod(
        receiver_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

namespace {

// One invoke waiting for its work: done, or dropped unrun by a loop that stopped. Mutex and condition
// variable (not a promise) so that thread checkers see the hand-over of a thrown exception.
struct Pedido {
    std::mutex mutex;
    std::condition_variable cv;
    enum class Estado { esperando, feito, descartado } estado = Estado::esperando; // guarded by mutex
    std::exception_ptr erro;                                                       // guarded by mutex

    void termina(Estado e, std::exception_ptr error = nullptr) {
        std::lock_guard lock(mutex);
        if (estado != Estado::esperando)
            return;
        estado = e;
        erro = std::move(error);
        cv.notify_all();
    }
};

// Owned by the queued item: when the item is destroyed without having run, the waiter is released.
struct AvisoDescarte {
    std::shared_ptr<Pedido> pedido;
    ~AvisoDescarte() {
        if (pedido)
            pedido->termina(Pedido::Estado::descartado);
    }
};

} // namespace

bool QtMainLoop::invoke(const std::function<void()>& fn) {
    if (isLoopThread()) {
        fn();
        return true;
    }
    auto pedido = std::make_shared<Pedido>();
    auto aviso = std::make_shared<AvisoDescarte>();
    aviso->pedido = pedido;
    post([&fn, pedido, aviso = std::move(aviso)] {
        std::exception_ptr error;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        pedido->termina(Pedido::Estado::feito, std::move(error));
    });
    std::unique_lock lock(pedido->mutex);
    pedido->cv.wait(lock, [&] { return pedido->estado != Pedido::Estado::esperando; });
    if (pedido->estado == Pedido::Estado::descartado)
        return false;
    if (pedido->erro) {
        auto error = std::move(pedido->erro);
        lock.unlock();
        std::rethrow_exception(error);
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
    queue_.with([&](Queue& queue) {
        batch.swap(queue.items);
        queue.scheduled = false;
    });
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
    queue_.with([&](Queue& queue) {
        queue.stopped = true;
        leftovers.swap(queue.items);
    });
    leftovers.clear(); // each dropped item releases its waiting invoker (AvisoDescarte)
}

} // namespace velmar
