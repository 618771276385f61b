// A worker thread that handles queued forwarding items one at a time, oldest first.
#pragma once

#include "TItemThreadComunicaPxy.h"
#include "base/WorkQueue.h"
#include "base/WorkerThread.h"

#include <cstddef>
#include <functional>
#include <string>

namespace velmar {

class TThreadFila {
public:
    // processaItem handles the oldest item, already taken off the queue, on the thread; onStop (may
    // be empty) wakes whatever processaItem may be waiting on. The owner declares this object after
    // everything processaItem uses, so it is stopped and joined first.
    TThreadFila(std::string nome, std::function<void(TItemThreadComunicaPxy)> processaItem,
                std::function<void()> onStop = {});

    // Appends an item and wakes the thread; returns at once. Callable from any thread.
    void add(TItemThreadComunicaPxy item) { fila.push(std::move(item)); }
    // Items not yet taken.
    std::size_t pendentes() const { return fila.size(); }

    // Asks the thread to stop (an item in progress is cut short through onStop); items still queued
    // are not handled.
    void requestStop() { thread.requestStop(); }
    bool stopRequested() const { return thread.stopRequested(); }

private:
    std::function<void(TItemThreadComunicaPxy)> processaItem;
    WorkQueue<TItemThreadComunicaPxy> fila;
    WorkerThread thread; // last: joined before the members above go
};

} // namespace velmar
