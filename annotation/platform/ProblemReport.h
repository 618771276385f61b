// The reason of the latest input the library could not use as it stood (an unreadable stamp library or
// settings file, a container it refused, a page it did not load), kept for the host to ask for: the library
// then goes on as documented (an empty library, the default texts, the load's failure value), and the host
// decides whether and how to tell its user.
#pragma once

#include <cstdint>
#include <string>

namespace skrivo {

class ProblemReport {
public:
    static void report(std::string reason);
    // The latest reason, empty when none was reported since the last take; taking forgets it.
    static std::string take();
    // How many reasons were reported since the library was loaded (lets a caller see whether a call of its
    // own reported one).
    static uint64_t count();
};

} // namespace skrivo
