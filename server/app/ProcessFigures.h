// The process's own figures for monitoring, read from /proc when a scrape asks: resident memory, open
// descriptors, threads and the start time.
#pragma once

#include <optional>

namespace velmar {

class MetricsRegistry;

class ProcessFigures {
public:
    // Each nullopt when /proc cannot tell.
    static std::optional<double> residentBytes();
    static std::optional<double> openDescriptors();
    static std::optional<double> threads();
    // Seconds since the epoch.
    static std::optional<double> startTimeSeconds();

    // Adds velmarsrv_process_resident_memory_bytes, _open_fds, _threads and _start_time_seconds (a
    // figure /proc cannot tell is left out of the page).
    static void registerWith(MetricsRegistry& registry);
};

} // namespace velmar
