// What became of the events one forwarding thread sent on: counted with atomics on that thread, read by
// a scrape.
#pragma once

#include "base/LatencyHistogram.h"
#include "base/MetricCounter.h"

namespace velmar {

struct ForwardingFigures {
    MetricCounter forwarded;  // requests sent to the peer
    MetricCounter decided;    // the peer's answer carried out
    MetricCounter offline;    // decided from the offline list instead
    MetricCounter undecided;  // neither: the controller showed that the link is down
    LatencyHistogram latency; // from a request sent to its answer or its failure
};

} // namespace velmar
