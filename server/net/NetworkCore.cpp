// The program's one asynchronous I/O engine.
#include "NetworkCoreImpl.h"

#include "base/OperatorLog.h"

#include <algorithm>
#include <exception>

namespace velmar::net {

namespace {

// Set on each loop thread when it starts, so onIoThread can tell a loop thread from any caller's
// thread without looking the thread up.
thread_local bool ioThread = false;

} // namespace

NetworkCore::NetworkCore(unsigned threads) : impl_(std::make_unique<Impl>()) {
    // hardware_concurrency may report 0, and max with 2 turns that into 2; an 8-core machine gets
    // 8 threads.
    if (threads == 0)
        threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i)
        impl_->threads.emplace_back([io = &impl_->io] {
            ioThread = true;
            for (;;) {
                try {
                    // run returns only once the loop is stopped; after an exception from a
                    // completion handler, the thread logs it and enters the loop again.
                    io->run();
                    return;
                } catch (const std::exception& e) {
                    // A completion handler that throws must not take the whole loop down.
                    escreveLog(std::string("Rede: erro inesperado: ") + e.what());
                }
            }
        });
}

NetworkCore::~NetworkCore() {
    // Releasing the work guard first and then stopping makes every run return, so the joins below
    // can finish.
    impl_->work.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads)
        t.join();
}

unsigned NetworkCore::threadCount() const {
    return static_cast<unsigned>(impl_->threads.size());
}

bool NetworkCore::onIoThread() {
    return ioThread;
}

} // namespace velmar::net
