// The connection thread of the central server link: tries to connect every few seconds until it
// succeeds, or closes the link when told to. At most one exists at a time (the link sees to it).
#pragma once

#include "base/Event.h"
#include "base/WorkerThread.h"

#include <atomic>

namespace velmar {

class TDMClientPxy;

class TThreadConectar {
public:
    // Starts at once; DMClientPxy must outlive this object.
    explicit TThreadConectar(TDMClientPxy& DMClientPxy);

    // Wakes the thread to close the link and end (eventoDisconectado).
    void sinalizaDesconexao() { eventoDisconectado.set(); }
    // Waits up to timeout for sinalizaDesconexao (or a stop); true when it came.
    bool esperaDesconexao(std::chrono::milliseconds timeout) { return eventoDisconectado.wait(timeout); }
    bool stopRequested() const { return thread.stopRequested(); }
    std::stop_token stopToken() const { return thread.stopToken(); }
    // Asks the thread to end at once (an attempt in progress is cut short by the link) and waits.
    void stopAndJoin() { thread.stopAndJoin(); }

private:
    TDMClientPxy& DMClientPxy;
    Event eventoDisconectado{Event::Reset::Auto};
    WorkerThread thread{"ThreadConectar"}; // last: joined before the members above go
};

} // namespace velmar
