// Holds the process-wide main loop pointer.
#include "MainLoop.h"

#include <atomic>

namespace velmar {

namespace {
std::atomic<MainLoop*> currentLoop{nullptr};
}

MainLoop* mainLoop() {
    return currentLoop.load(std::memory_order_acquire);
}

void setMainLoop(MainLoop* loop) {
    currentLoop.store(loop, std::memory_order_release);
}

} // namespace velmar
