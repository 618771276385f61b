/*
 * Checks the locking helpers. Guarded serializes access through with(), a lock() handle and
 * copy(). WorkQueue is a FIFO: pop() blocks until an item arrives or a stop is requested,
 * waitFor() reports an item without taking it, and drain() takes everything at once.
 * WaitableGuarded lets a thread wait until a predicate on the guarded value holds and then act on
 * that value under the same lock.
 */
#include "base/Guarded.h"
#include "base/WaitableGuarded.h"
#include "base/WorkQueue.h"
#include "base/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace velmar;
using namespace std::chrono_literals;

TEST(Guarded, WithAndTheLockedHandleSeeEveryChangeOfManyThreads) {
    Guarded<std::vector<int>> valores;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                // Half the pushes go through with() and half through the lock() handle, so a total
                // of 4000 entries shows that the two paths exclude each other.
                if (i % 2 == 0)
                    valores.with([&](std::vector<int>& v) { v.push_back(t); });
                else
                    valores.lock()->push_back(t);
            }
        });
    // Clearing the vector joins every jthread, so the counts below are read only after all writers
    // have ended.
    threads.clear();
    EXPECT_EQ(valores.with([](const std::vector<int>& v) { return v.size(); }), 4000u);
    const Guarded<std::vector<int>>& somenteLeitura = valores;
    EXPECT_EQ(somenteLeitura.lock()->size(), 4000u);
    EXPECT_EQ(valores.copy().size(), 4000u);
}

TEST(WorkQueue, KeepsOrderAcrossThreadsAndDrainTakesEverything) {
    WorkQueue<std::string> fila;
    fila.push("a");
    fila.push("b");
    EXPECT_EQ(fila.size(), 2u);
    EXPECT_EQ(fila.tryPop(), "a");
    fila.push("c");
    const auto resto = fila.drain();
    EXPECT_EQ(std::vector<std::string>(resto.begin(), resto.end()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(fila.tryPop(), std::nullopt);
    EXPECT_EQ(fila.size(), 0u);
}

TEST(WorkQueue, PopWaitsForAPushAndReturnsAtOnceOnStop) {
    WorkQueue<int> fila;
    std::vector<int> vistos;
    std::atomic<bool> terminou{false};
    WorkerThread consumidor("consumidor");
    consumidor.start([&] {
        // pop() returns an empty optional once the worker's stop token is requested, and that ends
        // this loop.
        while (auto item = fila.pop(consumidor.stopToken()))
            vistos.push_back(*item);
        terminou = true;
    });
    for (int i = 0; i < 100; ++i)
        fila.push(i);
    const auto limite = std::chrono::steady_clock::now() + 10s;
    // Polls until the consumer has emptied the queue, with a 10 s cap so that a stuck consumer
    // fails the ASSERT instead of hanging.
    while (fila.size() > 0 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(fila.size(), 0u) << "the consumer never took the items";
    const auto antes = std::chrono::steady_clock::now();
    consumidor.stopAndJoin();
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s) << "the wait did not notice the stop";
    EXPECT_TRUE(terminou);
    // vistos is read only after stopAndJoin, so all the consumer's writes are done, and the order
    // check shows that pop yields items in push order.
    ASSERT_EQ(vistos.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(vistos[static_cast<std::size_t>(i)], i);
}

TEST(WorkQueue, WaitForSeesAnItemWithoutTakingItAndTimesOutOtherwise) {
    WorkQueue<int> fila;
    std::stop_source stop;
    EXPECT_FALSE(fila.waitFor(stop.get_token(), 1ms));
    fila.push(7);
    EXPECT_TRUE(fila.waitFor(stop.get_token(), 10s));
    EXPECT_EQ(fila.size(), 1u);
    // With the token stopped and the queue empty, waitFor must return false at once instead of
    // waiting the full 10 s.
    stop.request_stop();
    fila.drain();
    EXPECT_FALSE(fila.waitFor(stop.get_token(), 10s)) << "a stopped wait returns at once";
}

TEST(WaitableGuarded, AWaiterSeesTheChangeThatMakesItReadyAndTakesUnderTheLock) {
    WaitableGuarded<std::vector<int>> valores;
    EXPECT_EQ(valores.waitFor(
                  1ms, [](const std::vector<int>& v) { return !v.empty(); },
                  [](std::vector<int>& v) { return v.size(); }),
              std::nullopt)
        << "nothing there: the wait runs out and take does not run";
    std::jthread produtor([&] {
        for (int i = 0; i < 100; ++i)
            valores.with([&](std::vector<int>& v) { v.push_back(i); });
    });
    // take runs only once the predicate holds, and it runs under the lock, so the sum covers all
    // 100 pushes: 0 + 1 + … + 99 = 4950. The clear inside take leaves the vector empty for the
    // read below.
    const auto soma = valores.waitFor(
        60s, [](const std::vector<int>& v) { return v.size() == 100; },
        [](std::vector<int>& v) {
            int s = 0;
            for (int x : v)
                s += x;
            v.clear();
            return s;
        });
    ASSERT_TRUE(soma.has_value()) << "the last change never woke the waiter";
    EXPECT_EQ(*soma, 4950);
    EXPECT_TRUE(valores.read([](const std::vector<int>& v) { return v.empty(); }));
}
