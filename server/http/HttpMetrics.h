// Requests of the HTTP service counted by route family and status, with their handling time: atomics
// bumped on the worker that answered, read by a scrape.
#pragma once

#include "base/LatencyHistogram.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace velmar {

class MetricsRegistry;

class HttpMetrics {
public:
    enum class Route { Home, Metodos, DataSnap, Metrics, Console, Web, Count };

    // The family of a decoded path: the home and server-function pages, the /metodos/ routes, the
    // DataSnap endpoint, this page, the web console, and everything else (the web folder, redirects).
    static Route routeOf(std::string_view path);
    static const char* routeName(Route route);

    // One answered request. Status outside 100..599 is counted as 500.
    void observe(std::string_view path, int status, std::chrono::nanoseconds elapsed) noexcept;

    // Adds velmarsrv_http_requests_total{route,status} and velmarsrv_http_request_duration_seconds{route}.
    // This object must outlive the registry's use of it (until the registry is cleared).
    void registerWith(MetricsRegistry& registry) const;

private:
    static constexpr int kFirstStatus = 100;
    static constexpr int kStatuses = 500;
    static constexpr std::size_t kRoutes = static_cast<std::size_t>(Route::Count);

    std::array<std::array<std::atomic<std::uint64_t>, kStatuses>, kRoutes> requests_{};
    std::array<LatencyHistogram, kRoutes> latency_{};
};

} // namespace velmar
