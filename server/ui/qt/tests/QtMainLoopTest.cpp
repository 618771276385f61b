/*
 * Checks QtMainLoop on the test's own thread, which owns the QApplication and so is the GUI
 * thread: posted work from another thread runs there in order, invoke waits and carries exceptions
 * back, errors go to the handler, and after quit or stop any invoker returns false instead of
 * blocking. No test calls run except the quit test; the others pump events themselves with
 * pumpUntil, because queued work only runs while the GUI thread processes events.
 */
#include "ui_qt/QtMainLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace velmar;
using namespace std::chrono_literals;

namespace {

// Pumps the GUI thread's events until pred holds or the deadline passes.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
    // Each turn processes events for at most 10 ms, then sleeps 1 ms; pred is checked once more
    // after the deadline so a late success still counts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (pred())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

} // namespace

TEST(QtMainLoopTest, WorkFromOtherThreadsRunsOnTheGuiThreadInOrder) {
    QtMainLoop loop;
    std::vector<int> seen;
    std::atomic<bool> allOnGui{true};
    // The poster is joined before any pumping, so all 1000 items are queued before the first runs;
    // seen is touched only on the GUI thread, where every item runs.
    std::thread poster([&] {
        EXPECT_FALSE(loop.isLoopThread());
        for (int i = 0; i < 1000; ++i)
            loop.post([&, i] {
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    allOnGui = false;
                seen.push_back(i);
            });
    });
    poster.join();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1000; })) << seen.size();
    EXPECT_TRUE(allOnGui);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    // The loop was built on this thread, so this thread is its loop thread.
    EXPECT_TRUE(loop.isLoopThread());
}

TEST(QtMainLoopTest, InvokeWaitsForTheResultAndCarriesExceptions) {
    QtMainLoop loop;
    bool inline_ = false;
    EXPECT_TRUE(loop.invoke([&] { inline_ = true; })); // on the loop thread: runs at once
    EXPECT_TRUE(inline_);

    // The worker blocks inside invoke until the GUI thread runs the item, so the test thread must
    // pump while it waits or both would hang.
    auto worker = std::async(std::launch::async, [&] {
        int value = 0;
        const bool ran = loop.invoke([&] { value = 42; });
        bool thrown = false;
        try {
            loop.invoke([] { throw std::runtime_error("falhou"); });
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "falhou";
        }
        return ran && value == 42 && thrown;
    });
    ASSERT_TRUE(pumpUntil([&] { return worker.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(worker.get());
}

// The exception from the first item is caught item by item, so the second item of the same drain
// still runs and sets after.
TEST(QtMainLoopTest, PostedErrorsGoToTheHandlerAndTheLoopGoesOn) {
    QtMainLoop loop;
    std::vector<std::string> errors;
    loop.setErrorHandler([&](const std::string& m) { errors.push_back(m); });
    bool after = false;
    std::thread([&] {
        loop.post([] { throw std::runtime_error("erro no laço"); });
        loop.post([&] { after = true; });
    }).join();
    ASSERT_TRUE(pumpUntil([&] { return after; }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "erro no laço");
}

// The post and the quit are both queued on the same receiver, so the drain runs before the exit.
// The watchdog exits with code 1 and is then no longer active, which is how the test tells a
// broken quit from a working one.
TEST(QtMainLoopTest, RunEndsOnQuitFromAnyThreadAndLaterInvokesFailWithoutWaiting) {
    QtMainLoop loop;
    bool queuedBeforeQuit = false;
    std::thread([&] {
        loop.post([&] { queuedBeforeQuit = true; });
        loop.quit();
    }).join();
    QTimer watchdog; // a broken quit fails the test instead of hanging it
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    loop.run();
    EXPECT_TRUE(watchdog.isActive()) << "quit() did not end the loop";
    watchdog.stop();
    EXPECT_TRUE(queuedBeforeQuit);

    // run ends with stop, so post drops the item; the dropped closure releases its waiter, and
    // invoke returns false without running fn.
    auto late = std::async(std::launch::async, [&] {
        bool ran = false;
        const bool accepted = loop.invoke([&] { ran = true; });
        return !accepted && !ran;
    });
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready) << "invoke waited for a stopped loop";
    EXPECT_TRUE(late.get());
}

// The invoker is left blocked with no events pumped, so its item can only sit in the queue until
// stop drops it and the drop releases the waiter.
TEST(QtMainLoopTest, StopReleasesAnInvokerAlreadyWaiting) {
    QtMainLoop loop;
    std::atomic<bool> waiting{false};
    auto blocked = std::async(std::launch::async, [&] {
        waiting = true;
        return loop.invoke([] {});
    });
    while (!waiting)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms); // the item is queued by now (no events pumped meanwhile)
    loop.stop();
    ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
    // Either it was queued and dropped (false), or it had not been queued yet and saw the stop (false).
    EXPECT_FALSE(blocked.get());
}
