/*
 * Tests HttpMetrics. It sorts request paths into route families and counts requests by route and
 * status, with a duration histogram per route. The results are read back from the text that a
 * MetricsRegistry renders.
 */
#include "http/HttpMetrics.h"
#include "base/MetricsRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace velmar;
using namespace std::chrono_literals;

TEST(HttpMetrics, PathsFallIntoTheirRouteFamilies) {
    struct Case {
        const char* path;
        const char* route;
    };
    // Family prefixes match without regard to case. /metrics matches only exactly, and /console
    // matches exactly or with a trailing slash; anything longer, like /consoles or /metrics/extra,
    // falls to web. The root and /serverfunctioninvoker count as home.
    const Case cases[] = {
        {"", "home"},
        {"/", "home"},
        {"/serverfunctioninvoker", "home"},
        {"/metodos/comando", "metodos"},
        {"/METODOS/pegaLog", "metodos"},
        {"/datasnap/rest/metodos/buscaIni/CONFIG/PORTA_TCP", "datasnap"},
        {"/metrics", "metrics"},
        {"/metrics/extra", "web"},
        {"/console/", "console"},
        {"/console", "console"},
        {"/consoles", "web"},
        {"/js/base.js", "web"},
        {"/naoexiste", "web"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(HttpMetrics::routeName(HttpMetrics::routeOf(c.path)), c.route) << c.path;
}

TEST(HttpMetrics, CountsByRouteAndStatusAndTimesEachRoute) {
    HttpMetrics metrics;
    metrics.observe("/metodos/comando", 200, 2ms);
    metrics.observe("/metodos/comando", 200, 3ms);
    metrics.observe("/metodos/comando", 401, 1ms);
    metrics.observe("/datasnap/rest/metodos/buscaIni/a/b", 200, 20ms);
    metrics.observe("/nada", 99, 1ms); // not a status: counted as a server error
    MetricsRegistry registry;
    metrics.registerWith(registry);
    const std::string text = registry.render();
    // Buckets are cumulative. Of the metodos durations 2, 3 and 1 ms, two are at or below 2.5 ms.
    // The 20 ms datasnap call is above 10 ms. Home shows a zero count even though nothing was
    // observed there.
    for (const char* expected : {
             "velmarsrv_http_requests_total{route=\"metodos\",status=\"200\"} 2\n",
             "velmarsrv_http_requests_total{route=\"metodos\",status=\"401\"} 1\n",
             "velmarsrv_http_requests_total{route=\"datasnap\",status=\"200\"} 1\n",
             "velmarsrv_http_requests_total{route=\"web\",status=\"500\"} 1\n",
             "velmarsrv_http_request_duration_seconds_bucket{route=\"metodos\",le=\"0.0025\"} 2\n",
             "velmarsrv_http_request_duration_seconds_count{route=\"metodos\"} 3\n",
             "velmarsrv_http_request_duration_seconds_bucket{route=\"datasnap\",le=\"0.01\"} 0\n",
             "velmarsrv_http_request_duration_seconds_count{route=\"home\"} 0\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in\n" << text;
    // The odd status 99 must not appear as a label of its own.
    EXPECT_EQ(text.find("status=\"99\""), std::string::npos);
    EXPECT_EQ(text.find("route=\"home\",status"), std::string::npos) << "statuses never seen are left out";
}
