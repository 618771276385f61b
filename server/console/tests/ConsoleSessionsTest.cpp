// The console's sign-in sessions: random tokens, idle expiry on an injected clock, the cap.
#include "console/ConsoleSessions.h"

#include <gtest/gtest.h>

#include <set>

using namespace velmar;
using namespace std::chrono_literals;

namespace {

// The sessions read the time only through this lambda, so each test moves now to drive idle expiry
// and eviction without sleeping.
struct ConsoleSessionsTest : ::testing::Test {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    ConsoleSessions sessions{[this] { return now; }};
};

} // namespace

TEST_F(ConsoleSessionsTest, TokensAreRandomAndTheSessionIsFoundByItsId) {
    const auto a = sessions.open();
    const auto b = sessions.open();
    // Only the length of the id is checked here (64 characters), and that the session token, the
    // csrf token and a second session's id all differ.
    EXPECT_EQ(a.id.size(), 64u);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.id, a.csrf);
    ASSERT_TRUE(sessions.use(a.id));
    EXPECT_EQ(sessions.use(a.id)->csrf, a.csrf);
    EXPECT_FALSE(sessions.use("unknown"));
    EXPECT_FALSE(sessions.use(""));
}

// Trace: opened at T and used at T+12h-1s, which restarts the idle time, so still alive at
// T+24h-2s and gone at T+24h-1s, exactly kIdle after the last use.
TEST_F(ConsoleSessionsTest, IdleForTwelveHoursEndsTheSessionAndEachUseStartsTheIdleTimeAgain) {
    const auto s = sessions.open();
    now += ConsoleSessions::kIdle - 1s;
    ASSERT_TRUE(sessions.use(s.id)); // used just before the end: twelve more hours
    now += ConsoleSessions::kIdle - 1s;
    EXPECT_TRUE(sessions.alive(s.id));
    now += 1s;
    EXPECT_FALSE(sessions.alive(s.id));
    EXPECT_FALSE(sessions.use(s.id));
    now -= 10s; // even were the clock to go back, the expired session is gone
    EXPECT_FALSE(sessions.use(s.id));
}

TEST_F(ConsoleSessionsTest, CloseEndsOneAndCloseAllEveryOne) {
    const auto a = sessions.open();
    const auto b = sessions.open();
    sessions.close(a.id);
    EXPECT_FALSE(sessions.use(a.id));
    EXPECT_TRUE(sessions.use(b.id));
    sessions.closeAll();
    EXPECT_FALSE(sessions.use(b.id));
}

TEST_F(ConsoleSessionsTest, BeyondTheCapTheSessionUnusedLongestGoes) {
    const auto oldest = sessions.open();
    now += 1s;
    std::vector<ConsoleSessions::Session> others;
    // Together with oldest this fills the store to kMax sessions, all of them opened one second
    // after oldest.
    for (std::size_t i = 1; i < ConsoleSessions::kMax; ++i)
        others.push_back(sessions.open());
    now += 1s;
    // The kMax+1th session pushes out exactly one: oldest, last used a second before the rest;
    // others.front(), opened in the same instant as the other others, stays.
    const auto newest = sessions.open();
    EXPECT_FALSE(sessions.alive(oldest.id));
    EXPECT_TRUE(sessions.alive(others.front().id));
    EXPECT_TRUE(sessions.alive(newest.id));
}

TEST(ConsoleTokens, SameTokenComparesWholeAndRefusesEmpty) {
    EXPECT_TRUE(ConsoleSessions::sameToken("abc", "abc"));
    EXPECT_FALSE(ConsoleSessions::sameToken("abc", "abd"));
    EXPECT_FALSE(ConsoleSessions::sameToken("abc", "ab"));
    // Two empty tokens do not match, so a missing token can never equal a missing stored one.
    EXPECT_FALSE(ConsoleSessions::sameToken("", ""));
}
