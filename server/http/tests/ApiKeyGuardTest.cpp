/*
 * Tests how ApiKeyGuard reads a presented key and how it decides, using a fixture that supplies
 * the key lookup and a clock the tests move by hand. The lookup reports keys as active whenever
 * the map is non-empty, and it names a presented key that the map holds. Each test reaches decide
 * through call, which builds a request for one path and client address. Failures are counted per
 * address. After kFailuresBeforeDelay of them, calls are slowed down with a Retry-After that
 * doubles, until an accepted key clears the count.
 */
#include "http/ApiKeyGuard.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmar;
using namespace std::chrono_literals;
using Outcome = ApiKeyGuard::Outcome;

namespace {

struct ApiKeyGuardTest : ::testing::Test {
    // Maps key text to key name. std::less<> lets find take the string_view handed to the lookup
    // without building a string.
    std::map<std::string, std::string, std::less<>> keys{{"chave-certa", "portao"}};
    // The guard reads time only through the second callback, so tests step past waits by adding to
    // now.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    ApiKeyGuard guard{[this](std::string_view presented) {
                          ApiKeyGuard::KeyResult result;
                          result.keysActive = !keys.empty();
                          if (const auto it = keys.find(presented); it != keys.end())
                              result.name = it->second;
                          return result;
                      },
                      [this] { return now; }};

    // basic is passed as decide's DataSnap flag; under it a Basic password also counts as a
    // presented key.
    ApiKeyGuard::Decision call(const std::string& authorization, const std::string& address = "10.0.0.5",
                               bool basic = false) {
        WebRequest request;
        request.path = "/metodos/comando";
        request.clientAddress = address;
        request.authorization = authorization;
        return guard.decide(request, basic);
    }
};

} // namespace

TEST_F(ApiKeyGuardTest, PresentedKeyFromBearerOrForDataSnapTheBasicPassword) {
    struct Case {
        const char* header;
        bool basic;
        const char* key;
    };
    const Case cases[] = {
        {"Bearer abc", false, "abc"},
        {"bearer   abc  ", false, "abc"},
        {"Bearer", false, ""},
        {"", false, ""},
        {"Token abc", false, ""},
        // "user:chave" and ":chave"
        {"Basic dXNlcjpjaGF2ZQ==", true, "chave"},
        {"Basic OmNoYXZl", true, "chave"},
        {"Basic dXNlcjpjaGF2ZQ==", false, ""},
        {"Basic dXNlcg==", true, ""}, // no colon
        {"Basic !!!!", true, ""},
        {"Basic abc", true, ""},
    };
    // An empty expected key means presentedKey found none in that header.
    for (const auto& c : cases)
        EXPECT_EQ(ApiKeyGuard::presentedKey(c.header, c.basic), c.key) << c.header;
}

TEST_F(ApiKeyGuardTest, WithoutKeysEverythingGoesThroughUnchecked) {
    keys.clear();
    // With no keys configured, both a wrong key and no key are Open, and the guard reports itself
    // inactive.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(call(i % 2 ? "Bearer wrong" : "").outcome, Outcome::Open);
    EXPECT_FALSE(guard.active());
}

TEST_F(ApiKeyGuardTest, RightKeyAcceptedWithItsNameWrongOrMissingRefusedAndLogged) {
    velmar::testing::LogRecorder log;
    const auto ok = call("Bearer chave-certa");
    EXPECT_EQ(ok.outcome, Outcome::Accepted);
    EXPECT_EQ(ok.keyName, "portao");
    EXPECT_EQ(call("Bearer chave-errada").outcome, Outcome::Refused);
    EXPECT_EQ(call("").outcome, Outcome::Refused);
    EXPECT_EQ(call("Bearer chave-errada").keyName, "-");
    EXPECT_TRUE(log.has("Chave de acesso recusada de 10.0.0.5 em /metodos/comando"));
    EXPECT_TRUE(log.has("Chave de acesso ausente de 10.0.0.5"));
    // No log line may repeat the wrong key that was presented.
    for (const auto& line : log.texts())
        EXPECT_EQ(line.find("chave-errada"), std::string::npos) << line;
}

TEST_F(ApiKeyGuardTest, RepeatedFailuresFromOneAddressAreSlowedDownDoublingUpToTheCap) {
    for (int i = 1; i < ApiKeyGuard::kFailuresBeforeDelay; ++i)
        EXPECT_EQ(call("Bearer x").outcome, Outcome::Refused) << i;
    // The fifth failure starts the delay: even the right key waits.
    EXPECT_EQ(call("Bearer x").outcome, Outcome::Refused);
    // During the wait even the right key is SlowedDown, with a one-second Retry-After.
    auto slowed = call("Bearer chave-certa");
    EXPECT_EQ(slowed.outcome, Outcome::SlowedDown);
    EXPECT_EQ(slowed.retryAfterSeconds, 1);
    // Another address is not held up.
    EXPECT_EQ(call("Bearer chave-certa", "10.0.0.6").outcome, Outcome::Accepted);

    // Each further failure doubles the wait: 2, 4, ... up to the cap.
    int expected = 1;
    for (int i = 0; i < 10; ++i) {
        // Advancing by exactly the current wait lets the next failure be judged rather than
        // slowed; each one doubles the wait: 1, 2, 4, 8, 16, 32, then 64 capped.
        now += std::chrono::seconds(expected);
        EXPECT_EQ(call("Bearer x").outcome, Outcome::Refused) << i;
        expected = std::min<int>(expected * 2, static_cast<int>(ApiKeyGuard::kMaxDelay.count()));
        slowed = call("Bearer x");
        EXPECT_EQ(slowed.outcome, Outcome::SlowedDown) << i;
        EXPECT_EQ(slowed.retryAfterSeconds, expected) << i;
    }
    // Six doublings from 1 pass the cap, so the ten rounds end at 60.
    EXPECT_EQ(expected, 60);

    // Once the wait is over the right key works and clears the count.
    now += ApiKeyGuard::kMaxDelay;
    EXPECT_EQ(call("Bearer chave-certa").outcome, Outcome::Accepted);
    // After the reset, one failure fewer than the threshold still leaves the right key accepted.
    for (int i = 1; i < ApiKeyGuard::kFailuresBeforeDelay; ++i)
        EXPECT_EQ(call("Bearer x").outcome, Outcome::Refused);
    EXPECT_EQ(call("Bearer chave-certa").outcome, Outcome::Accepted);
}

TEST_F(ApiKeyGuardTest, FailuresLongAgoAreForgotten) {
    for (int i = 1; i < ApiKeyGuard::kFailuresBeforeDelay; ++i)
        call("Bearer x");
    // Past kForget the earlier failures no longer count, so this failure does not start a delay.
    now += ApiKeyGuard::kForget + 1s;
    EXPECT_EQ(call("Bearer x").outcome, Outcome::Refused);
    EXPECT_EQ(call("Bearer chave-certa").outcome, Outcome::Accepted);
}
