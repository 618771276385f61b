// Random sequences of mouse messages and menu commands on a set with random objects: nothing may crash or
// write outside a buffer (the sanitizers watch), and the set's invariants must hold after every step.
#include "service/fuzz/InteractionScript.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static skrivo::testing::TestHost host(400, 300);
    skrivo::InteractionScript script(host, 1);
    const std::string broken = script.run(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
