/*
 * Checks HeadlessMainLoop and WorkerThread. invoke() runs a function on the loop thread and waits
 * for it. It runs inline when called from the loop thread, passes exceptions back, and returns
 * false when the loop is stopped or destroyed before the work runs. post() queues work without
 * waiting, and quit() followed by run() or stop() finishes the queued work. invokeUnlessStopped()
 * adds a stop token that lets the waiter give up. WorkerThread runs a body on its own thread, cuts
 * sleepFor() short on stop, and joins in stopAndJoin() or in its destructor.
 */
#include "base/HeadlessMainLoop.h"
#include "base/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

using namespace velmar;
using namespace std::chrono_literals;

TEST(HeadlessMainLoop, InvokeFromWorkersRunsOnLoopThreadInOrderPerCaller) {
    HeadlessMainLoop loop;
    loop.start();
    std::thread::id loopId;
    // This first invoke records the loop thread's id, which every later call compares against.
    loop.invoke([&] { loopId = std::this_thread::get_id(); });

    constexpr int kThreads = 8, kCalls = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> wrongThread{0};
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i)
                    ASSERT_TRUE(loop.invoke([&, t, i] {
                        if (std::this_thread::get_id() != loopId)
                            ++wrongThread;
                        seen[t].push_back(i); // only the loop thread touches seen
                    }));
            });
    }
    EXPECT_EQ(wrongThread.load(), 0);
    for (const auto& calls : seen) {
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
        for (int i = 0; i < kCalls; ++i)
            EXPECT_EQ(calls[i], i);
    }
    loop.stop();
}

TEST(HeadlessMainLoop, InvokeOnLoopThreadRunsInlineWithoutDeadlock) {
    HeadlessMainLoop loop;
    loop.start();
    int depth = 0;
    // These calls come from the loop thread itself. If invoke queued the work and waited, it would
    // wait on itself, so depth reaching 3 shows that each nested call ran inline.
    loop.invoke([&] { loop.invoke([&] { loop.invoke([&] { depth = 3; }); }); });
    EXPECT_EQ(depth, 3);
    loop.stop();
}

TEST(HeadlessMainLoop, InvokePassesExceptionsToCaller) {
    HeadlessMainLoop loop;
    loop.start();
    EXPECT_THROW(loop.invoke([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // A successful invoke after the exception shows that the loop still runs work.
    int after = 0;
    loop.invoke([&] { after = 1; });
    EXPECT_EQ(after, 1);
    loop.stop();
}

TEST(HeadlessMainLoop, InvokeAfterStopReturnsFalseInsteadOfHanging) {
    HeadlessMainLoop loop;
    loop.start();
    loop.stop();
    bool ran = false;
    EXPECT_FALSE(loop.invoke([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

// Work handed to a loop that goes away without running it (here one that never ran) is dropped: its
// invoker must get false instead of waiting for ever.
TEST(HeadlessMainLoop, InvokerIsReleasedWhenTheLoopIsDestroyedWithItsWorkQueued) {
    // The loop lives on the heap so the test can destroy it while the invoker thread still waits
    // inside invoke. The loop is never started, so the work stays queued.
    auto loop = std::make_unique<HeadlessMainLoop>();
    HeadlessMainLoop* target = loop.get();
    std::atomic<bool> ran{false};
    std::promise<bool> answer;
    auto answered = answer.get_future();
    std::thread invoker([&] { answer.set_value(target->invoke([&] { ran = true; })); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls until the invoker's work is in the queue; the 10 s deadline turns a hang into an
    // assertion failure.
    while (loop->queued() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(loop->queued(), 1u) << "the invoke never queued its work";
    // A ready future at this point would mean invoke returned before the loop either ran or
    // dropped the work.
    ASSERT_EQ(answered.wait_for(20ms), std::future_status::timeout) << "invoke returned before the loop went";

    loop.reset();
    if (answered.wait_for(10s) != std::future_status::ready) {
        invoker.detach(); // it would wait for ever; the process ends it
        FAIL() << "the invoker still waits for work that the destroyed loop dropped";
    }
    EXPECT_FALSE(answered.get());
    EXPECT_FALSE(ran.load());
    invoker.join();
}

// Work queued by the last items before quit() still runs: stop() leaves no invoker behind.
TEST(HeadlessMainLoop, StopRunsWorkQueuedWhileStoppingAndInvokersGetTrue) {
    HeadlessMainLoop loop;
    loop.start();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> blocked{false};
    // This first posted item holds the loop thread until release is set, so the invoker's work is
    // still queued when quit() is called.
    loop.post([&, released] {
        blocked = true;
        released.wait();
    });
    std::atomic<bool> ran{false};
    std::promise<bool> answer;
    auto answered = answer.get_future();
    std::thread invoker([&] { answer.set_value(loop.invoke([&] { ran = true; })); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits until the loop is inside the blocking item and the invoke has queued its work, so the
    // queued count of 1 is exactly that work.
    while ((!blocked || loop.queued() == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(loop.queued(), 1u);
    loop.quit(); // seen while the first item still runs
    release.set_value();
    // stop() must run both the blocked item and the invoker's queued work, which is why the
    // invoker gets true and ran is set.
    loop.stop();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(answered.get());
    EXPECT_TRUE(ran.load());
    invoker.join();
}

TEST(HeadlessMainLoop, PostedWorkRunsInPostOrderAndBeforeQuitCompletes) {
    HeadlessMainLoop loop;
    std::vector<int> order;
    // No loop thread is started, so posted work only queues. run() on this thread then runs all
    // 100 items and returns, because quit() was already called.
    for (int i = 0; i < 100; ++i)
        loop.post([&, i] { order.push_back(i); });
    loop.quit();
    loop.run();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(WorkerThread, StopWakesALongSleepAtOnce) {
    std::atomic<int> rounds{0};
    WorkerThread worker("sleepy");
    worker.start([&] {
        // sleepFor returns false once a stop is requested, so rounds is never incremented. A stop
        // during the 10 s sleep has to end it at once.
        while (worker.sleepFor(10s))
            ++rounds;
    });
    std::this_thread::sleep_for(20ms);
    const auto before = std::chrono::steady_clock::now();
    worker.stopAndJoin();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "stop was not noticed during the sleep";
    EXPECT_EQ(rounds.load(), 0);
}

// The owner has no destructor of its own: the member joins before the members its body uses go.
TEST(WorkerThread, AMemberJoinsBeforeTheOwnersOtherMembersAreDestroyed) {
    // thread is declared last, so it is destroyed first, and its destructor must stop and join the
    // body before dados and usado are destroyed.
    struct Owner {
        std::atomic<int> usado{0};
        std::vector<int> dados = std::vector<int>(1000, 1);
        std::atomic<bool> parouNoLoop{false};
        WorkerThread thread{"owner"};
        explicit Owner(std::atomic<bool>& viu) {
            // The second function passed to start runs when the thread is stopped, as
            // onStopChamado shows after the scope.
            thread.start(
                [this] {
                    while (!thread.stopRequested())
                        usado += dados[usado % 1000]; // ASan reports a use after the vector is gone
                    parouNoLoop = true;
                },
                [&viu] { viu = true; });
        }
    };
    std::atomic<bool> onStopChamado{false};
    {
        Owner owner(onStopChamado);
        const auto limite = std::chrono::steady_clock::now() + 10s;
        // Spins until the body has run at least once, so the owner is destroyed while the body is
        // still looping.
        while (owner.usado.load() == 0 && std::chrono::steady_clock::now() < limite)
            std::this_thread::yield();
        ASSERT_GT(owner.usado.load(), 0) << "the thread never ran";
    }
    EXPECT_TRUE(onStopChamado);
}

TEST(WorkerThread, ErrorEndsTheThreadAndStopStillJoins) {
    WorkerThread worker("falha");
    std::atomic<bool> rodou{false};
    worker.start([&] {
        rodou = true;
        // The exception ends the body; stopAndJoin must still return and leave isRunning false.
        throw std::runtime_error("erro de teste");
    });
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (!rodou && std::chrono::steady_clock::now() < limite)
        std::this_thread::yield();
    EXPECT_TRUE(rodou);
    worker.stopAndJoin();
    EXPECT_FALSE(worker.isRunning());
}

TEST(HeadlessMainLoop, ErrorInPostedWorkGoesToHandlerAndLoopGoesOn) {
    HeadlessMainLoop loop;
    std::vector<std::string> errors;
    // An error thrown by posted work reaches this handler with the exception's message, and the
    // next posted item still runs.
    loop.setErrorHandler([&](const std::string& m) { errors.push_back(m); });
    int after = 0;
    loop.post([] { throw std::runtime_error("Access violation"); });
    loop.post([&] { after = 1; });
    loop.quit();
    loop.run();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Access violation");
    EXPECT_EQ(after, 1);
}

// An owner freed by the thread it owns: detaching would leave the body running over freed memory, so
// the process stops with the reason instead.
TEST(WorkerThreadDeathTest, StoppingFromItsOwnThreadEndsTheProcessWithTheReason) {
    // The threadsafe style runs the death statement in a freshly started process, which this test
    // needs because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::promise<void> started;
            std::shared_future<void> startReturned = started.get_future().share();
            WorkerThread worker("self");
            worker.start([&worker, startReturned] {
                startReturned.wait(); // the handle is in place
                worker.stopAndJoin();
            });
            started.set_value();
        },
        "WorkerThread self: stopped from its own thread");
}

// A thread stopped while it waits for a loop that does not run its work (the loop thread is busy
// stopping that very thread) gives up, and the work never runs afterwards, since what it touches may be
// gone by then.
TEST(MainLoopInvokeUnlessStopped, AStopWhileQueuedGivesUpAndTheWorkNeverRuns) {
    HeadlessMainLoop loop; // not running yet: the work stays queued
    std::stop_source stop;
    std::atomic<bool> ran{false};
    std::promise<bool> answer;
    auto answered = answer.get_future();
    std::thread waiter(
        [&] { answer.set_value(loop.invokeUnlessStopped([&] { ran = true; }, stop.get_token())); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (loop.queued() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(loop.queued(), 1u);
    stop.request_stop();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(answered.get());
    waiter.join();
    loop.drain(); // the loop reaches the abandoned work now
    // Draining after the waiter gave up shows that abandoned work is skipped rather than run late.
    EXPECT_FALSE(ran.load());
}

TEST(MainLoopInvokeUnlessStopped, RunsOnTheLoopThreadInlineThereAndPassesErrorsOn) {
    HeadlessMainLoop loop;
    loop.start();
    std::stop_source stop;
    std::thread::id where;
    EXPECT_TRUE(loop.invokeUnlessStopped([&] { where = std::this_thread::get_id(); }, stop.get_token()));
    std::thread::id loopId;
    loop.invoke([&] { loopId = std::this_thread::get_id(); });
    EXPECT_EQ(where, loopId);
    int depth = 0;
    // Nested inside an invoke on the loop thread, invokeUnlessStopped also runs inline.
    loop.invoke([&] { loop.invokeUnlessStopped([&] { depth = 1; }, stop.get_token()); });
    EXPECT_EQ(depth, 1);
    EXPECT_THROW(loop.invokeUnlessStopped([] { throw std::runtime_error("boom"); }, stop.get_token()),
                 std::runtime_error);
    loop.stop();
}

TEST(MainLoopInvokeUnlessStopped, WorkDroppedByAStoppedOrDestroyedLoopReleasesTheWaiter) {
    std::stop_source stop; // never stopped: only the loop can release the waiter
    {
        HeadlessMainLoop stopped;
        stopped.start();
        stopped.stop();
        bool ran = false;
        // On a stopped loop the call returns false at once, and the function is not run.
        EXPECT_FALSE(stopped.invokeUnlessStopped([&] { ran = true; }, stop.get_token()));
        EXPECT_FALSE(ran);
    }
    auto loop = std::make_unique<HeadlessMainLoop>();
    std::promise<bool> answer;
    auto answered = answer.get_future();
    std::thread waiter(
        [&, target = loop.get()] { answer.set_value(target->invokeUnlessStopped([] {}, stop.get_token())); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (loop->queued() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(loop->queued(), 1u);
    loop.reset();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(answered.get());
    waiter.join();
}
