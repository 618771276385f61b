// Cost of escreveLog for the caller while 8 threads write at once, with the log thread and the main
// loop running as in the program. Prints median and p99 per line and a BENCH line.
#include "base/HeadlessMainLoop.h"
#include "base/OperatorLog.h"
#include "base/TThreadLog.h"
#include "ui/LogMemo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main() {
    using Clock = std::chrono::steady_clock;
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 20000;

    velmar::HeadlessMainLoop loop;
    // The loop runs before the log thread starts, because the log thread hands its work to the
    // loop.
    loop.start();
    velmar::LogMemo memo;
    velmar::TThreadLog logThread(memo, loop);
    logThread.start();
    // From here escreveLog goes to the log thread, and that hand-over is the cost the writers
    // time.
    velmar::setLogSink(&logThread);

    std::vector<std::vector<double>> samples(kThreads);
    {
        // The jthreads join when this block ends, so every sample is complete before the sink is
        // removed.
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                auto& mine = samples[t];
                mine.reserve(kLinesPerThread);
                const std::string text = "PLC 0000000000001234 - comando executado";
                for (int i = 0; i < kLinesPerThread; ++i) {
                    const auto start = Clock::now();
                    velmar::escreveLog(text);
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
            });
    }
    // The sink is removed before the log thread stops, so no line is handed to a stopped thread;
    // the loop stops last.
    velmar::setLogSink(nullptr);
    logThread.stopAndJoin();
    loop.stop();

    std::vector<double> all;
    for (auto& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // With 8 × 20000 = 160000 samples, the median is element 80000 and p99 is element 158400 of
    // the sorted list.
    const double median = all[all.size() / 2];
    const double p99 = all[all.size() * 99 / 100];
    std::printf("escreveLog from %d threads, %zu lines: median %.3f us, p99 %.3f us, memo got %zu lines\n",
                kThreads, all.size(), median, p99, memo.lines().size());
    std::printf("BENCH oplog median_us=%.3f p99_us=%.3f\n", median, p99);
    return 0;
}
