/*
 * Checks the text MetricsRegistry renders in the Prometheus exposition format. Each family renders
 * as HELP, TYPE and sample lines, in registration order, with help text and label values escaped;
 * histograms render as cumulative buckets plus sum and count. Registration checks names, requires
 * counter names to end in _total and refuses duplicates, and clear() empties the registry.
 * MetricCounter and LatencyHistogram accept updates from many threads while render() reads them.
 */
#include "base/MetricsRegistry.h"
#include "base/LatencyHistogram.h"
#include "base/MetricCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace velmar;
using namespace std::chrono_literals;

TEST(MetricsRegistry, WritesHelpTypeAndSamplesOfEachFamilyInOrder) {
    MetricsRegistry registry;
    MetricCounter pedidos;
    pedidos.add();
    pedidos.add(2);
    registry.counter("app_requests_total", "Requests handled.", pedidos);
    // The expected HELP line shows the newline written as \n and the backslash doubled.
    registry.gauge("app_temperature_celsius", "A reading with\na second line and a \\.", [] { return 21.5; });
    registry.add("app_queue_items", "Items waiting.", MetricsRegistry::Type::Gauge,
                 [](MetricsRegistry::Samples& s) {
                     s.value({{"queue", "a"}}, 0);
                     // In label values the quote, backslash and newline are all escaped, and
                     // labels keep the order they were given in, as the last expected line shows.
                     s.value({{"queue", "say \"hi\"\\\n"}, {"kind", "x"}}, 7);
                 });
    EXPECT_EQ(registry.render(), "# HELP app_requests_total Requests handled.\n"
                                 "# TYPE app_requests_total counter\n"
                                 "app_requests_total 3\n"
                                 "# HELP app_temperature_celsius A reading with\\na second line and a \\\\.\n"
                                 "# TYPE app_temperature_celsius gauge\n"
                                 "app_temperature_celsius 21.5\n"
                                 "# HELP app_queue_items Items waiting.\n"
                                 "# TYPE app_queue_items gauge\n"
                                 "app_queue_items{queue=\"a\"} 0\n"
                                 "app_queue_items{queue=\"say \\\"hi\\\"\\\\\\n\",kind=\"x\"} 7\n");
}

TEST(MetricsRegistry, HistogramBucketsAreCumulativeWithSumAndCount) {
    LatencyHistogram h;
    h.observe(500us); // exactly on the first bound: counted in it
    h.observe(501us); // just above it: the next bucket
    h.observe(2ms);   // 2.5 ms bucket
    h.observe(30s);   // beyond the last bound: only +Inf
    h.observe(-5ms);  // a clock that went back counts as zero
    MetricsRegistry registry;
    registry.add("t_seconds", "T.", MetricsRegistry::Type::Histogram, [&](MetricsRegistry::Samples& s) {
        // Worked from the five observations: the 0.0005 bucket holds 500us and the -5ms counted as
        // zero (2), 0.001 adds 501us (3), 0.0025 adds 2ms (4), and only +Inf holds 30s (5). The
        // sum 30 + 0.002 + 0.000501 + 0.0005 = 30.003001 shows that the negative value adds
        // nothing.
        s.histogram({{"route", "x"}}, h.snapshot());
    });
    const std::string text = registry.render();
    for (const char* expected :
         {"t_seconds_bucket{route=\"x\",le=\"0.0005\"} 2\n", "t_seconds_bucket{route=\"x\",le=\"0.001\"} 3\n",
          "t_seconds_bucket{route=\"x\",le=\"0.0025\"} 4\n", "t_seconds_bucket{route=\"x\",le=\"10\"} 4\n",
          "t_seconds_bucket{route=\"x\",le=\"+Inf\"} 5\n", "t_seconds_count{route=\"x\"} 5\n",
          "t_seconds_sum{route=\"x\"} 30.003001\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in\n" << text;
}

TEST(MetricsRegistry, RefusesBadNamesCountersWithoutTotalAndDuplicates) {
    MetricsRegistry registry;
    MetricCounter c;
    registry.counter("ok_total", "x", c);
    // A name already registered is refused even when the same counter is passed again.
    EXPECT_THROW(registry.counter("ok_total", "again", c), std::invalid_argument);
    EXPECT_THROW(registry.counter("no_suffix", "x", c), std::invalid_argument);
    EXPECT_THROW(registry.gauge("9starts_with_digit", "x", [] { return 0.0; }), std::invalid_argument);
    EXPECT_THROW(registry.gauge("has-dash", "x", [] { return 0.0; }), std::invalid_argument);
    EXPECT_THROW(registry.gauge("", "x", [] { return 0.0; }), std::invalid_argument);
    // A wrong kind of sample for the family is a programming error, not a broken page.
    registry.add("h_seconds", "x", MetricsRegistry::Type::Histogram,
                 [](MetricsRegistry::Samples& s) { s.value({}, 1); });
    // add() accepted the family, so the wrong sample type is caught only when render() runs the
    // callback.
    EXPECT_THROW(registry.render(), std::logic_error);
}

TEST(MetricsRegistry, ClearLeavesAnEmptyPageAndNamesFree) {
    MetricsRegistry registry;
    MetricCounter c;
    registry.counter("a_total", "x", c);
    // After clear() the same name can be registered again, and the page shows the counter's
    // current value, 0.
    registry.clear();
    EXPECT_EQ(registry.render(), "");
    registry.counter("a_total", "x", c);
    EXPECT_NE(registry.render().find("a_total 0\n"), std::string::npos);
}

TEST(MetricsRegistry, FiguresBumpedFromManyThreadsWhileScrapedAddUpExactly) {
    MetricsRegistry registry;
    MetricCounter c;
    LatencyHistogram h;
    registry.counter("c_total", "x", c);
    registry.histogram("h_seconds", "x", h);
    constexpr int kThreads = 4, kEach = 5000;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) {
                    c.add();
                    h.observe(std::chrono::microseconds(i));
                }
            });
        // Scrapes during the counting: every snapshot's buckets agree with its count.
        for (int i = 0; i < 50; ++i) {
            const LatencyHistogram::Snapshot s = h.snapshot();
            EXPECT_LE(s.cumulative.back(), s.count);
            registry.render();
        }
    }
    // The jthreads joined at the end of the block, so the totals are final: 4 × 5000 = 20000 for
    // both figures.
    EXPECT_EQ(c.value(), std::uint64_t{kThreads * kEach});
    EXPECT_EQ(h.snapshot().count, std::uint64_t{kThreads * kEach});
    const std::string text = registry.render();
    EXPECT_NE(text.find("c_total 20000\n"), std::string::npos);
    EXPECT_NE(text.find("h_seconds_bucket{le=\"+Inf\"} 20000\n"), std::string::npos);
}
