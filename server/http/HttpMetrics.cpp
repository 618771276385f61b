// Request counts and handling times of the HTTP service.
#include "HttpMetrics.h"

#include "DataSnapServer.h"
#include "base/MetricsRegistry.h"
#include "base/TextRules.h"

#include <string>

namespace velmar {

namespace {

// Prefix test without regard to case; a text shorter than the prefix never matches.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

// The order of the tests decides overlaps: a path that DataSnapServer::handles and a later test
// would both match counts as DataSnap. "/" and "/ServerFunctionInvoker" in any case are Home, and
// "/METODOS/x" is Metodos. "/metrics" and "/console" match only in lower case, so "/Console"
// counts as Web.
HttpMetrics::Route HttpMetrics::routeOf(std::string_view path) {
    if (path.empty() || path == "/" || text::equalsNoCase(path, "/ServerFunctionInvoker"))
        return Route::Home;
    if (startsWithNoCase(path, "/metodos/"))
        return Route::Metodos;
    if (DataSnapServer::handles(path))
        return Route::DataSnap;
    if (path == "/metrics")
        return Route::Metrics;
    if (path == "/console" || path.starts_with("/console/"))
        return Route::Console;
    return Route::Web;
}

const char* HttpMetrics::routeName(Route route) {
    switch (route) {
    case Route::Home:
        return "home";
    case Route::Metodos:
        return "metodos";
    case Route::DataSnap:
        return "datasnap";
    case Route::Metrics:
        return "metrics";
    case Route::Console:
        return "console";
    case Route::Web:
    // Count is not a real route; it falls through to "web", as Web does.
    case Route::Count:
        break;
    }
    return "web";
}

void HttpMetrics::observe(std::string_view path, int status, std::chrono::nanoseconds elapsed) noexcept {
    const auto route = static_cast<std::size_t>(routeOf(path));
    // Keeps the index inside the array. Status 99 or 600 is counted as 500, at index 400, and 404
    // goes to index 304.
    if (status < kFirstStatus || status >= kFirstStatus + kStatuses)
        status = 500;
    // Relaxed ordering is enough here, because each counter is only summed and never orders other
    // memory.
    requests_[route][static_cast<std::size_t>(status - kFirstStatus)].fetch_add(1, std::memory_order_relaxed);
    latency_[route].observe(elapsed);
}

void HttpMetrics::registerWith(MetricsRegistry& registry) const {
    registry.add("velmarsrv_http_requests_total", "HTTP requests answered, by route family and status.",
                 MetricsRegistry::Type::Counter, [this](MetricsRegistry::Samples& s) {
                     // Zero counters are skipped, so the scrape lists only route and status pairs
                     // that have answered at least once.
                     for (std::size_t r = 0; r < kRoutes; ++r)
                         for (int i = 0; i < kStatuses; ++i)
                             if (const std::uint64_t n = requests_[r][static_cast<std::size_t>(i)].load(
                                     std::memory_order_relaxed))
                                 s.value({{"route", routeName(static_cast<Route>(r))},
                                          {"status", std::to_string(kFirstStatus + i)}},
                                         static_cast<double>(n));
                 });
    registry.add("velmarsrv_http_request_duration_seconds",
                 "Time from a request handed to a worker to its answer made (the first piece of a long one), "
                 "by route family.",
                 MetricsRegistry::Type::Histogram, [this](MetricsRegistry::Samples& s) {
                     // Every route gets a histogram, including routes never requested.
                     for (std::size_t r = 0; r < kRoutes; ++r)
                         s.histogram({{"route", routeName(static_cast<Route>(r))}}, latency_[r].snapshot());
                 });
}

} // namespace velmar
