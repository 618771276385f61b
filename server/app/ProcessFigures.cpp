// The process's figures from /proc.
#include "ProcessFigures.h"

#include "base/MetricsRegistry.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmar {

namespace {

// The fields of /proc/self/stat after the command name (which may hold spaces and parentheses):
// fields[0] is the state, the third field of the file.
std::vector<std::string> statFields() {
    // /proc/self/stat is a single line, so one getline holds every field; an empty or unreadable
    // file gives an empty list, which statField turns into nullopt.
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line))
        return {};
    // The last ')' is searched for because the command name may itself hold ')' and spaces. For
    // example, "42 (a) b) S 1 ..." splits after the final ')', so fields[0] is "S" and no word of
    // the name leaks into the list.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields;
}

// Field n (counted from 1, as proc(5) does) of /proc/self/stat.
std::optional<double> statField(std::size_t n) {
    const std::vector<std::string> fields = statFields();
    // Fields 1 and 2 (pid and name) are not in the vector, so field n sits at fields[n - 3]. For
    // example, n = 20 needs at least 18 entries and reads fields[17]. Checking n < 3 first also
    // keeps n - 2 from wrapping around as an unsigned value.
    if (n < 3 || fields.size() < n - 2)
        return std::nullopt;
    try {
        // stod throws on text that is not a number or that overflows a double; either case is
        // caught and reported as nullopt.
        return std::stod(fields[n - 3]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Registers a gauge whose callback reads the figure at scrape time. A nullopt writes no sample, so
// that metric shows no value on the page.
void gauge(MetricsRegistry& registry, const char* name, const char* help, std::optional<double> (*read)()) {
    registry.add(name, help, MetricsRegistry::Type::Gauge, [read](MetricsRegistry::Samples& s) {
        if (const auto v = read())
            s.value({}, *v);
    });
}

} // namespace

std::optional<double> ProcessFigures::residentBytes() {
    std::ifstream in("/proc/self/statm");
    // statm starts with the total size and then the resident size, both counted in pages. The size
    // is read only to reach the second field.
    double size = 0, resident = 0;
    if (!(in >> size >> resident))
        return std::nullopt;
    // Pages are converted to bytes. For example, 2500 resident pages with a 4096-byte page size
    // give 10240000.
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

std::optional<double> ProcessFigures::openDescriptors() {
    std::error_code ec;
    // The error_code overloads report failures through ec instead of throwing, so a missing /proc
    // gives nullopt.
    std::filesystem::directory_iterator it("/proc/self/fd", ec);
    if (ec)
        return std::nullopt;
    double n = 0;
    // increment(ec) is used instead of ++ so that an error while listing ends in nullopt rather
    // than an exception.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        ++n;
    }
    // The descriptor the listing itself held while it ran.
    return n > 0 ? n - 1 : 0;
}

std::optional<double> ProcessFigures::threads() {
    // Field 20 of the stat line is the process's thread count.
    return statField(20);
}

std::optional<double> ProcessFigures::startTimeSeconds() {
    // Field 22 is the process's start time, counted in clock ticks since boot.
    const auto ticks = statField(22);
    if (!ticks)
        return std::nullopt;
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("btime ", 0) == 0) {
            try {
                // btime is the boot time in seconds since the epoch, and the ticks are converted
                // with the clock rate. For example, btime 1000 with 500 ticks at 100 ticks a
                // second gives 1005.
                return std::stod(line.substr(6)) + *ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    return std::nullopt;
}

void ProcessFigures::registerWith(MetricsRegistry& registry) {
    gauge(registry, "velmarsrv_process_resident_memory_bytes", "Resident memory of the process in bytes.",
          &ProcessFigures::residentBytes);
    gauge(registry, "velmarsrv_process_open_fds", "Open file descriptors of the process.",
          &ProcessFigures::openDescriptors);
    gauge(registry, "velmarsrv_process_threads", "Threads of the process.", &ProcessFigures::threads);
    gauge(registry, "velmarsrv_process_start_time_seconds",
          "Start time of the process since the epoch in seconds.", &ProcessFigures::startTimeSeconds);
}

} // namespace velmar
