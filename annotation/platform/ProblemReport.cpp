// The latest problem reason for the host.
#include "platform/ProblemReport.h"

#include <utility>

namespace skrivo {

namespace {

struct State {
    std::string latest;
    uint64_t count = 0;
};

// Called from the host's one thread, as every export is. Never destroyed: a report made while the process
// exits must find it still there.
State& state() {
    static State* s = new State;
    return *s;
}

} // namespace

void ProblemReport::report(std::string reason) {
    State& s = state();
    s.latest = std::move(reason);
    ++s.count;
}

std::string ProblemReport::take() {
    State& s = state();
    return std::exchange(s.latest, std::string());
}

uint64_t ProblemReport::count() {
    State& s = state();
    return s.count;
}

} // namespace skrivo
