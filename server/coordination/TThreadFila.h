// A worker thread that handles queued forwarding items one at a time, oldest first.
#pragma once

#include "TItemThreadComunicaPxy.h"
#include "base/Event.h"
#include "base/WorkerThread.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace velmar {

class TThreadFila : public WorkerThread {
public:
    // The event starts set when eventoAtivado. The derived class calls start() once it is built.
    TThreadFila(std::string nome, bool eventoAtivado);

    // Appends an item and wakes the thread; returns at once. Callable from any thread.
    void add(TItemThreadComunicaPxy item);
    // Items not yet taken.
    std::size_t pendentes() const;

protected:
    // Handles the oldest item, already taken off the queue.
    virtual void processaItem(TItemThreadComunicaPxy item) = 0;

    // Waits for the event without a time limit, then handles items while there are any, stopping
    // at once when told to stop.
    void execute() override;
    void onStopRequested() override;

private:
    std::optional<TItemThreadComunicaPxy> pegaItem();

    Event evento;
    mutable std::mutex sinal; // guards fila
    std::deque<TItemThreadComunicaPxy> fila;
};

} // namespace velmar
