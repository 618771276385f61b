// The thread that forwards input events through the central server, as the coordinator sees it.
#pragma once

#include "TItemThreadComunicaPxy.h"

namespace velmar {

class CentralForwarder {
public:
    // Stops the thread (and waits for it) if it still runs.
    virtual ~CentralForwarder() = default;
    // Queues one event and returns at once.
    virtual void add(TItemThreadComunicaPxy item) = 0;
    // Asks the thread to stop and wakes it; returns without waiting.
    virtual void para() = 0;
};

} // namespace velmar
