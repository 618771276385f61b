// The live log: the kept lines for a newcomer, waiting readers woken on their own thread, lines past
// the kept ones skipped.
#include "console/LiveLog.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace velmar;
using velmar::testing::waitUntil;

namespace {

std::vector<std::string> linhas(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back("linha " + std::to_string(i));
    return out;
}

// Keeps what one Ready callback delivered and on which thread; the mutex is needed because append
// may call the callback on another thread while the test polls has().
struct Received {
    std::mutex mutex;
    std::optional<LiveLog::Lines> lines;
    std::thread::id thread;
    LiveLog::Ready ready() {
        // The callback captures this, so each Received must outlive its registration; the
        // many-readers test holds them by unique_ptr so the vector's growth never moves one.
        return [this](LiveLog::Lines l) {
            std::lock_guard lock(mutex);
            lines = std::move(l);
            thread = std::this_thread::get_id();
        };
    }
    bool has() {
        std::lock_guard lock(mutex);
        return lines.has_value();
    }
};

} // namespace

TEST(LiveLog, ANewcomerGetsTheLastKeptLinesAtOnce) {
    LiveLog live;
    const auto all = linhas(1, 250);
    live.append(all);
    Received r;
    live.waitAfter(0, r.ready());
    ASSERT_TRUE(r.has()); // at once, on this thread
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    ASSERT_EQ(r.lines->lines.size(), LiveLog::kKept);
    // Worked numbers: 250 lines appended, front "linha 51" and back "linha 250" means 200 lines
    // are kept; next is 250, the count appended so far.
    EXPECT_EQ(r.lines->lines.front(), "linha 51");
    EXPECT_EQ(r.lines->lines.back(), "linha 250");
    EXPECT_EQ(r.lines->next, 250u);
}

TEST(LiveLog, AWaitingReaderHearsOfTheNextLineOnTheFeedsThread) {
    LiveLog live;
    live.append(linhas(1, 3));
    Received r;
    // Position 3 equals the lines already appended, so nothing is ready yet and the reader is
    // held, as waiting() shows.
    live.waitAfter(3, r.ready());
    EXPECT_FALSE(r.has());
    EXPECT_EQ(live.waiting(), 1u);
    live.append(linhas(4, 5));
    ASSERT_TRUE(waitUntil([&] { return r.has(); })) << "the reader never heard of the new lines";
    EXPECT_EQ(r.lines->lines, linhas(4, 5));
    EXPECT_EQ(r.lines->next, 5u);
    // The callback ran off the test thread, so append did not call it inline.
    EXPECT_NE(r.thread, std::this_thread::get_id());
    EXPECT_EQ(live.waiting(), 0u);
}

TEST(LiveLog, AnEmptyLogKeepsTheNewcomerWaitingAndAPlaceFromAnotherRunStartsAgain) {
    LiveLog live;
    Received first;
    live.waitAfter(0, first.ready());
    EXPECT_FALSE(first.has());
    live.append(linhas(1, 1));
    ASSERT_TRUE(waitUntil([&] { return first.has(); }));
    EXPECT_EQ(first.lines->lines, linhas(1, 1));
    // A browser resuming at a place this run never reached (the program restarted) gets the kept lines.
    Received resumed;
    // 999 lies beyond the single line appended, so it is answered at once with the kept lines
    // rather than left waiting.
    live.waitAfter(999, resumed.ready());
    ASSERT_TRUE(resumed.has());
    EXPECT_EQ(resumed.lines->lines, linhas(1, 1));
}

TEST(LiveLog, ManyReadersAllHearOfEveryLineAndNoneIsLeftWaiting) {
    LiveLog live;
    constexpr int kReaders = 100;
    std::vector<std::unique_ptr<Received>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<Received>());
        live.waitAfter(0, readers.back()->ready());
    }
    // Every reader is held because the log is empty; the single append must wake all 100 and leave
    // none registered.
    EXPECT_EQ(live.waiting(), static_cast<std::size_t>(kReaders));
    live.append(linhas(1, 1));
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(readers.begin(), readers.end(), [](auto& r) { return r->has(); }); }));
    EXPECT_EQ(live.waiting(), 0u);
}
