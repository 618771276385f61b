// The program's figures for a monitoring system, written in the Prometheus text exposition format.
// The parts that count keep their own atomics (MetricCounter, LatencyHistogram) and never see this
// registry; the composition root registers, for each family of figures, a collector that reads them
// when a scrape asks. The door path therefore pays an atomic addition per figure and takes no lock.
#pragma once

#include "Guarded.h"
#include "LatencyHistogram.h"
#include "MetricCounter.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

class MetricsRegistry {
public:
    enum class Type { Counter, Gauge, Histogram };
    using Labels = std::vector<std::pair<std::string, std::string>>;

    // What a collector hands over for its family during one scrape.
    class Samples {
    public:
        void value(const Labels& labels, double value);
        void histogram(const Labels& labels, const LatencyHistogram::Snapshot& snapshot);

    private:
        friend class MetricsRegistry;
        Samples(std::string& out, const std::string& name, Type type) : out_(out), name_(name), type_(type) {}
        void line(std::string_view suffix, const Labels& labels,
                  const std::pair<std::string, std::string>* extra, double value);

        std::string& out_;
        const std::string& name_;
        Type type_;
    };
    using Collector = std::function<void(Samples&)>;

    // Adds a family. name: [a-zA-Z_:][a-zA-Z0-9_:]*, a counter's ends in _total; a name taken already
    // or not of that form is refused with std::invalid_argument. collect runs on the scraping thread
    // with the registry's lock held: it reads atomics or takes short locks of its own, and never calls
    // back into the registry.
    void add(std::string name, std::string help, Type type, Collector collect);
    // One unlabelled figure.
    void counter(std::string name, std::string help, const MetricCounter& counter);
    void gauge(std::string name, std::string help, std::function<double()> read);
    void histogram(std::string name, std::string help, const LatencyHistogram& histogram);

    // Removes every family; returns once a scrape in progress has finished, so the parts the collectors
    // read may go away after it.
    void clear();

    // Every family in the order added: HELP, TYPE and its samples.
    std::string render() const;

    // The content type of render()'s text.
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

private:
    struct Family {
        std::string name;
        std::string help;
        Type type;
        Collector collect;
    };
    Guarded<std::vector<Family>> families_;
};

} // namespace velmar
