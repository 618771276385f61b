// The cost the API-key check adds to each call: the guard reading the Authorization header and the key
// file checking the presented key (its hash against every stored one, and whether the file changed)
// for a file of ten keys, against the same call with no key file at all. Ends with a BENCH line.
#include "config/ApiKeyFile.h"
#include "http/ApiKeyGuard.h"
#include "testing/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace velmar;
using Clock = std::chrono::steady_clock;

namespace {

ApiKeyGuard guardOver(const ApiKeyFile& file) {
    return ApiKeyGuard([&file](std::string_view presented) {
        const ApiKeyFile::Check check = file.check(presented);
        return ApiKeyGuard::KeyResult{check.keysActive, check.name};
    });
}

// Median microseconds per decide over several rounds.
double microsPerCheck(ApiKeyGuard& guard, const WebRequest& request) {
    constexpr int kRounds = 15, kCalls = 20000;
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            if (guard.decide(request, false).outcome == ApiKeyGuard::Outcome::Refused)
                std::abort();
        rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kCalls);
    }
    std::nth_element(rounds.begin(), rounds.begin() + kRounds / 2, rounds.end());
    return rounds[kRounds / 2];
}

} // namespace

int main() {
    velmar::testing::TempFolder tmp("keybench");
    // As the running program reads it.
    const ApiKeyFile keys((tmp / "chaves.txt").string(), ApiKeyFile::kRecheckRunning);
    const ApiKeyFile none((tmp / "nenhum.txt").string(), ApiKeyFile::kRecheckRunning);
    std::string key, error;
    for (int i = 0; i < 10; ++i) {
        const auto made = ApiKeyFile(keys.path()).add("chave" + std::to_string(i), error);
        if (!made) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        key = *made;
    }
    WebRequest request;
    request.path = "/metodos/comando";
    request.clientAddress = "10.0.0.5";
    request.authorization = "Bearer " + key;

    ApiKeyGuard keyed = guardOver(keys);
    ApiKeyGuard open = guardOver(none);
    // Alternating, so both see the same machine load.
    double keyedUs = 1e9, openUs = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        keyedUs = std::min(keyedUs, microsPerCheck(keyed, request));
        openUs = std::min(openUs, microsPerCheck(open, request));
    }
    std::printf("key check with 10 keys: %.3f us per call; with no key file: %.3f us per call\n", keyedUs,
                openUs);
    std::printf("BENCH key_check key_check_us=%.3f no_keys_us=%.3f\n", keyedUs, openUs);
    return 0;
}
