// The fuzz target's interaction script on many pseudo-random sequences, so that every test run plays some:
// no crash, nothing outside a buffer (the sanitizers), the set's invariants after every step.
#include "service/fuzz/InteractionScript.h"
#include "skrivo32/skrivo32.h"

#include <gtest/gtest.h>

#include <random>

TEST(InteractionScript, RandomSequencesKeepTheSetsInvariants) {
    skrivo::testing::TestHost host(400, 300);
    std::mt19937 random(20261214);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> bytes(size_t(200 + random() % 1500));
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        skrivo::InteractionScript script(host, 9);
        const std::string broken = script.run(bytes.data(), bytes.size());
        if (!broken.empty()) {
            DestroyAnnotation(9);
            FAIL() << broken << " in round " << round;
        }
    }
    DestroyAnnotation(9); // before the host it draws on goes
}
