/*
 * Checks Event in both reset modes: an auto-reset event lets one wait through for each time it
 * becomes set and then clears itself, a manual-reset event stays set for every waiter until
 * reset(), and a constructor flag can start it set.
 */
#include "base/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velmar;
using namespace std::chrono_literals;

TEST(Event, AutoResetReleasesOneWaitPerSet) {
    Event e(Event::Reset::Auto);
    EXPECT_FALSE(e.wait(1ms));
    e.set();
    e.set(); // two sets before a wait still release a single wait
    EXPECT_TRUE(e.wait(0ms));
    EXPECT_FALSE(e.wait(1ms));
}

TEST(Event, ManualResetStaysSetForEveryWaiterUntilReset) {
    Event e(Event::Reset::Manual);
    std::atomic<int> woken{0};
    {
        std::vector<std::jthread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&] {
                if (e.wait(10s))
                    ++woken;
            });
        // The sleep lets the waiters block first. A late starter still gets through, since a
        // manual event stays set, and the jthreads join as the scope closes, before woken is read.
        std::this_thread::sleep_for(10ms);
        e.set();
    }
    EXPECT_EQ(woken.load(), 4);
    EXPECT_TRUE(e.isSet());
    e.reset();
    EXPECT_FALSE(e.wait(1ms));
}

TEST(Event, InitiallySetAndTimedWaitFromAnotherThread) {
    Event ready(Event::Reset::Auto, true);
    EXPECT_TRUE(ready.wait(0ms));
    std::jthread setter([&] {
        std::this_thread::sleep_for(5ms);
        ready.set();
    });
    EXPECT_TRUE(ready.wait(10s));
}
