// The small pieces under the server and client: addresses, peer texts, header maps, the worker pool.
#include "net/HttpHeaders.h"
#include "net/PeerAddress.h"
#include "net/Url.h"
#include "net/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace velmar::net {
namespace {

// The table covers several rules. Default ports are 80 and 443, and the scheme is matched without
// case. An empty path becomes "/", and the fragment is dropped. The space and bytes above 0x7F are
// percent-encoded in the target. An IPv6 host is stored without brackets but bracketed in the Host
// header. The header carries the port only when the text gave one. Refused inputs include other
// schemes, a missing scheme or host, port 0, ports above 65535, non-digit ports, user info and an
// unclosed bracket.
TEST(UrlTest, AddressesSplitIntoTheirParts) {
    struct Case {
        const char* text;
        bool ok;
        bool https;
        const char* host;
        int port;
        const char* target;
        const char* hostHeader;
    };
    const Case cases[] = {
        {"http://pagina.local/proc.php?a=1", true, false, "pagina.local", 80, "/proc.php?a=1",
         "pagina.local"},
        {"HTTPS://pagina.local", true, true, "pagina.local", 443, "/", "pagina.local"},
        {"http://127.0.0.1:8080", true, false, "127.0.0.1", 8080, "/", "127.0.0.1:8080"},
        {"http://[::1]:81/x#frag", true, false, "::1", 81, "/x", "[::1]:81"},
        {"http://h/caf\xC3\xA9 x", true, false, "h", 80, "/caf%C3%A9%20x", "h"},
        {"http://h?q=1", true, false, "h", 80, "/?q=1", "h"},
        {"ftp://h/", false, false, "", 0, "", ""},
        {"pagina.local/x", false, false, "", 0, "", ""},
        {"http:///x", false, false, "", 0, "", ""},
        {"http://h:0/", false, false, "", 0, "", ""},
        {"http://h:70000/", false, false, "", 0, "", ""},
        {"http://h:8a/", false, false, "", 0, "", ""},
        {"http://user@h/", false, false, "", 0, "", ""},
        {"http://[::1/", false, false, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        Url url;
        std::string error;
        EXPECT_EQ(parseUrl(c.text, url, error), c.ok) << c.text << " " << error;
        // A failed parse is checked only for a non-empty error; the fields of url are not
        // examined.
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(url.https, c.https) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.target, c.target) << c.text;
        EXPECT_EQ(url.hostHeader(), c.hostHeader) << c.text;
    }
}

TEST(UrlTest, PercentDecodingLeavesBrokenEscapesAlone) {
    // A valid escape such as %2F decodes even into a slash. A trailing %, a non-hex pair or a
    // short escape is kept as written, and '+' is not turned into a space.
    EXPECT_EQ(percentDecode("/a%20b%2Fc"), "/a b/c");
    EXPECT_EQ(percentDecode("/100%"), "/100%");
    EXPECT_EQ(percentDecode("/%zz%4"), "/%zz%4");
    EXPECT_EQ(percentDecode("/a+b"), "/a+b");
}

TEST(PeerAddressTest, TextsAsTheAllowListsWriteThem) {
    EXPECT_EQ(ipv4Text({192, 168, 0, 10}), "192.168.0.10");
    std::array<std::uint8_t, 16> loopback{};
    loopback[15] = 1;
    // Groups are written in full, without "::" compression; in the last case "021a" loses its
    // leading zero.
    EXPECT_EQ(ipv6Text(loopback), "0:0:0:0:0:0:0:1");
    std::array<std::uint8_t, 16> mapped{};
    mapped[10] = mapped[11] = 0xFF;
    mapped[12] = 10;
    mapped[15] = 7;
    // Bytes 10 and 11 set to 0xFF mark an IPv4-mapped address, which is written as plain dotted
    // IPv4 built from the last four bytes: 10.0.0.7.
    EXPECT_EQ(ipv6Text(mapped), "10.0.0.7");
    std::array<std::uint8_t, 16> full{0xfe, 0x80, 0,    0,    0,    0,    0,    0,
                                      0x02, 0x1a, 0x2b, 0xff, 0xfe, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(ipv6Text(full), "fe80:0:0:0:21a:2bff:fe3c:4d5e");
}

TEST(HttpHeadersTest, NamesCompareWithoutCase) {
    HttpHeaders h;
    h.add("Content-Type", "text/plain");
    h.add("Set-Cookie", "a=1");
    // add keeps both Set-Cookie lines, giving three fields. set then replaces every
    // case-insensitive match with a single field, leaving two.
    h.add("set-cookie", "b=2");
    EXPECT_EQ(h.get("content-type"), "text/plain");
    EXPECT_TRUE(h.has("SET-COOKIE"));
    EXPECT_EQ(h.fields().size(), 3u);
    h.set("SET-COOKIE", "c=3");
    EXPECT_EQ(h.fields().size(), 2u);
    EXPECT_EQ(h.get("Set-Cookie"), "c=3");
    h.remove("content-TYPE");
    EXPECT_FALSE(h.has("Content-Type"));
    EXPECT_EQ(h.get("absent"), "");
}

TEST(WorkerPoolTest, RefusesBeyondItsQueueAndRunsWhatItTookBeforeStopping) {
    // One thread and a queue of two.
    WorkerPool pool(1, 2);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.tryPost([&] {
        started = true;
        std::unique_lock lock(m);
        // The 20-second bound lets the job finish and stop() return even if the release never
        // comes.
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        ++ran;
    }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waiting until the first job holds the thread makes the next two posts land in the queue, so
    // the fourth is refused.
    while (!started && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(started);
    EXPECT_TRUE(pool.tryPost([&] { ++ran; }));
    // A job that throws is still accepted and queued. The final count of 2 comes from the blocking
    // job and the one queued before this one, and stop() still returns.
    EXPECT_TRUE(pool.tryPost([&] { throw std::runtime_error("falha"); }));
    EXPECT_FALSE(pool.tryPost([&] { ++ran; })) << "queue of 2 is full";
    EXPECT_EQ(pool.queued(), 2u);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    pool.stop();
    EXPECT_EQ(ran, 2);
    // After stop() no new job is taken.
    EXPECT_FALSE(pool.tryPost([] {}));
}

// Threads start when jobs need them: none for an idle pool, one for jobs that come one after
// another, and never more than the pool's threads however many block.
TEST(WorkerPoolTest, ThreadsStartOnlyWhenJobsNeedThem) {
    // One thread woken for new jobs, and a watcher slow enough never to add one here.
    WorkerPool pool(4, 16, 1, std::chrono::seconds(60));
    // No thread exists until a job is posted.
    EXPECT_EQ(pool.started(), 0u);
    for (int i = 0; i < 5; ++i) {
        std::promise<void> done;
        // Each job finishes before the next is posted, so the single thread started first is
        // enough for all five.
        ASSERT_TRUE(pool.tryPost([&] { done.set_value(); }));
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "job " << i;
    }
    EXPECT_EQ(pool.started(), 1u) << "jobs one after another took more than one thread";
    pool.stop();

    WorkerPool blocking(3, 16, 3);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int inside = 0; // guarded by m
    std::atomic<int> ran{0};
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(blocking.tryPost([&] {
            std::unique_lock lock(m);
            ++inside;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
            ++ran;
        }));
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside == 3; }))
            << inside << " of 3 threads took a blocking job";
        // Checked while three jobs are blocked and three are queued, so any extra thread would
        // show here.
        EXPECT_EQ(blocking.started(), 3u);
        release = true;
    }
    cv.notify_all();
    blocking.stop();
    EXPECT_EQ(ran, 6);
    EXPECT_EQ(blocking.started(), 3u);
}

// A burst that arrives before the threads have woken (or even started) still gets every free thread
// plus the queue: what is refused depends on the capacity, never on how fast the threads wake up.
TEST(WorkerPoolTest, ABurstGetsEveryFreeThreadAndTheQueueHowEverFastThreadsWake) {
    // Repeated because the outcome must not depend on thread timing. Two threads plus a queue of
    // one accept exactly three jobs, and the fourth is refused even when no thread has started
    // yet.
    for (int round = 0; round < 20; ++round) {
        WorkerPool pool(2, 1, 2);
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::atomic<int> ran{0};
        const auto blocking = [&] {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
            ++ran;
        };
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(pool.tryPost(blocking)) << "round " << round << ", job " << i;
        EXPECT_FALSE(pool.tryPost(blocking)) << "round " << round << ": two threads and a queue of one";
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        pool.stop();
        EXPECT_EQ(ran, 3) << "round " << round;
    }
}

// Only two threads are woken for new jobs; when both block, the queued jobs still get threads of
// their own, and a quick job runs while every other one is blocked.
TEST(WorkerPoolTest, JobsBehindBlockedHandlersStillRun) {
    WorkerPool pool(6, 16, 2, std::chrono::milliseconds(20));
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int blocked = 0; // guarded by m
    std::atomic<int> ran{0};
    // With only two threads woken by posts, all five blocking jobs must still be running at once,
    // which means more threads were started while the first ones were blocked.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pool.tryPost([&] {
            std::unique_lock lock(m);
            ++blocked;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
            ++ran;
        }));
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return blocked == 5; }))
            << "only " << blocked << " of 5 blocking jobs got a thread";
    }
    std::atomic<bool> quick{false};
    // The pool has six threads and five are blocked, so this job must run on the remaining thread
    // rather than wait for a release.
    ASSERT_TRUE(pool.tryPost([&] { quick = true; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!quick && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(quick) << "a job waited behind five blocked ones with a thread still free";
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    pool.stop();
    EXPECT_EQ(ran, 5);
}

} // namespace
} // namespace velmar::net
