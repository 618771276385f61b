// A controller's command queue: carries out its commands one after the other on a thread of its own.
#pragma once

#include "TComandoPLC.h"
#include "base/CriticalSection.h"
#include "base/Event.h"
#include "base/WorkerThread.h"

#include <deque>

namespace velmar {

class TVelmar;

class TThreadComandoPLC : public WorkerThread {
public:
    // Starts at once. The controller object must outlive the thread (it owns it).
    explicit TThreadComandoPLC(TVelmar& velmar);
    // Stops (noticed at once, also in the middle of a timed text) and drops commands still queued.
    ~TThreadComandoPLC() override;

    // Queues a command and returns at once; callable from any thread.
    void add(std::int32_t nRele, std::int32_t releTempo, const std::string& texto, std::int32_t textoTempo);

    // Commands queued and not yet begun.
    std::size_t pendentes() const;

protected:
    void execute() override;
    void onStopRequested() override;

private:
    bool retira(TComandoPLC& comando);
    void executaComando(const TComandoPLC& comando);

    Event evento{Event::Reset::Auto};
    mutable CriticalSection sinal;
    std::deque<TComandoPLC> fila; // guarded by sinal
    TVelmar& Velmar;
};

} // namespace velmar
