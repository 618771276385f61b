// Plays arbitrary bytes as a sequence of mouse messages, menu commands (with the menus answered), object
// creation, view changes, deletions and saves on one annotation set, and checks the set's invariants after
// every step: at most 300 objects, a selection that names an existing object of its kind, unique item ids,
// and no device context left borrowed. Used by the fuzz target and by a test with random sequences.
#pragma once

#include "testing/TestHost.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace skrivo {

class InteractionScript {
public:
    // The set is opened under key on the host's window when absent and cleared first.
    InteractionScript(skrivo::testing::TestHost& host, int32_t key);
    // Empty when every invariant held; else what broke, at which step.
    std::string run(const uint8_t* data, size_t size);

private:
    std::string check(size_t step) const;

    skrivo::testing::TestHost& host_;
    int32_t key_;
};

} // namespace skrivo
