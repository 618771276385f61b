// A controller's command queue: carries out its commands one after the other on a thread of its own.
#pragma once

#include "TComandoPLC.h"
#include "base/WorkQueue.h"
#include "base/WorkerThread.h"

#include <atomic>
#include <cstddef>

namespace velmar {

class TVelmar;

class TThreadComandoPLC {
public:
    // Starts at once. The controller object must outlive the thread (it owns it).
    explicit TThreadComandoPLC(TVelmar& velmar);
    // Stops (noticed at once, also in the middle of a timed text) and drops commands still queued:
    // the thread member is declared last, so it is joined first.

    // A timed text holds back every later command of the controller, so display times are capped (one
    // hour), and so is the number of commands waiting: a relay pulse must never be minutes late.
    static constexpr std::int32_t kMaxTextoTempoMs = 3'600'000;
    static constexpr std::size_t kMaxPendentes = 256;

    // Queues a command and returns at once; callable from any thread. A longer display time is cut to
    // kMaxTextoTempoMs (and logged); a relay time of 0 or less drops the pulse (the text still shows) and
    // a longer one than the controller takes is clamped, both logged. False, with the command dropped and
    // logged, when kMaxPendentes commands are already waiting.
    bool add(std::int32_t nRele, std::int32_t releTempo, const std::string& texto, std::int32_t textoTempo);

    // Commands queued and not yet begun.
    std::size_t pendentes() const { return fila.size(); }
    // Commands taken from the queue and finished with: carried out, failed, or without a controller.
    std::size_t concluidos() const { return concluidos_.load(); }

private:
    void execute();
    void executaComando(const TComandoPLC& comando);

    TVelmar& Velmar;
    WorkQueue<TComandoPLC> fila;
    std::atomic<std::size_t> concluidos_{0};
    WorkerThread thread{"TThreadComandoPLC"}; // last: joined before the members above go
};

} // namespace velmar
