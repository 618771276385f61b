// The registry of figures and their text exposition.
#include "MetricsRegistry.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace velmar {

namespace {

// The first character must be a letter, underscore or colon, and digits are accepted only from the
// second character on, so "x9" passes while "9x" fails at index 0; the empty name is refused
// before the loop.
bool validName(std::string_view name) {
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

void appendNumber(std::string& out, double value) {
    // NaN and the two infinities have no to_chars form the exposition reads, so they are spelled
    // out by hand.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    // The shortest text that reads back as the same number (whole numbers without an exponent).
    char buffer[32];
    // Whole numbers under 1e15 use fixed, so one million prints as "1000000" instead of the
    // general form "1e+06"; anything else takes the shortest general form. When to_chars fails,
    // end is replaced by buffer, so nothing is appended.
    const auto [end, ec] =
        std::fabs(value) < 1e15 && value == std::floor(value)
            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

// HELP text: backslash and line feed escaped; a label value: the double quote as well.
void appendEscaped(std::string& out, std::string_view text, bool quote) {
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (quote && c == '"')
            out += "\\\"";
        else
            out += c;
    }
}

// The return after the switch covers a Type value outside the three enumerators.
const char* typeName(MetricsRegistry::Type type) {
    switch (type) {
    case MetricsRegistry::Type::Counter:
        return "counter";
    case MetricsRegistry::Type::Gauge:
        return "gauge";
    case MetricsRegistry::Type::Histogram:
        return "histogram";
    }
    return "untyped";
}

} // namespace

// Writes one sample line: name, suffix, then braces only when there are labels or an extra label,
// the extra always last. A bucket reads, for example, name_bucket{le="0.5"} 3.
void MetricsRegistry::Samples::line(std::string_view suffix, const Labels& labels,
                                    const std::pair<std::string, std::string>* extra, double value) {
    out_ += name_;
    out_ += suffix;
    if (!labels.empty() || extra) {
        out_ += '{';
        bool first = true;
        auto label = [&](const std::pair<std::string, std::string>& l) {
            if (!first)
                out_ += ',';
            first = false;
            out_ += l.first;
            out_ += "=\"";
            appendEscaped(out_, l.second, true);
            out_ += '"';
        };
        for (const auto& l : labels)
            label(l);
        if (extra)
            label(*extra);
        out_ += '}';
    }
    out_ += ' ';
    appendNumber(out_, value);
    out_ += '\n';
}

// A histogram family may only carry bucket, sum and count lines, so a plain value for it is
// refused.
void MetricsRegistry::Samples::value(const Labels& labels, double value) {
    if (type_ == Type::Histogram)
        throw std::logic_error(name_ + ": a histogram takes histogram samples");
    line({}, labels, nullptr, value);
}

// Emits one _bucket line per bound with its cumulative count, then the +Inf bucket, whose value is
// the total count, then _sum and _count. The le pair is reused, and its value is cleared before
// each bound is written.
void MetricsRegistry::Samples::histogram(const Labels& labels, const LatencyHistogram::Snapshot& snapshot) {
    if (type_ != Type::Histogram)
        throw std::logic_error(name_ + ": not a histogram");
    std::pair<std::string, std::string> le{"le", {}};
    for (std::size_t i = 0; i < LatencyHistogram::kBounds.size(); ++i) {
        le.second.clear();
        appendNumber(le.second, LatencyHistogram::kBounds[i]);
        line("_bucket", labels, &le, static_cast<double>(snapshot.cumulative[i]));
    }
    le.second = "+Inf";
    line("_bucket", labels, &le, static_cast<double>(snapshot.count));
    line("_sum", labels, nullptr, snapshot.sumSeconds);
    line("_count", labels, nullptr, static_cast<double>(snapshot.count));
}

// Name and _total checks run before the lock is taken; the duplicate check and the push happen in
// one locked step, so two threads cannot both add the same name.
void MetricsRegistry::add(std::string name, std::string help, Type type, Collector collect) {
    if (!validName(name))
        throw std::invalid_argument("metric name '" + name + "' is not a valid name");
    if (type == Type::Counter && !name.ends_with("_total"))
        throw std::invalid_argument("counter '" + name + "' must end in _total");
    families_.with([&](std::vector<Family>& families) {
        for (const Family& f : families)
            if (f.name == name)
                throw std::invalid_argument("metric '" + name + "' exists already");
        families.push_back(Family{std::move(name), std::move(help), type, std::move(collect)});
    });
}

// The collector holds a reference to counter, which must stay alive until clear() has removed the
// family.
void MetricsRegistry::counter(std::string name, std::string help, const MetricCounter& counter) {
    add(std::move(name), std::move(help), Type::Counter,
        [&counter](Samples& s) { s.value({}, static_cast<double>(counter.value())); });
}

void MetricsRegistry::gauge(std::string name, std::string help, std::function<double()> read) {
    add(std::move(name), std::move(help), Type::Gauge,
        [read = std::move(read)](Samples& s) { s.value({}, read()); });
}

// As with counter, the histogram is held by reference and must outlive its family; a snapshot is
// taken on each scrape.
void MetricsRegistry::histogram(std::string name, std::string help, const LatencyHistogram& histogram) {
    add(std::move(name), std::move(help), Type::Histogram,
        [&histogram](Samples& s) { s.histogram({}, histogram.snapshot()); });
}

void MetricsRegistry::clear() {
    families_.with([](std::vector<Family>& families) { families.clear(); });
}

// The whole scrape runs under the families lock, which is why clear() waits for it and why a
// collector must not call add or clear. HELP text is escaped without quotes; each family's samples
// are bound to out and that family's name and type.
std::string MetricsRegistry::render() const {
    std::string out;
    families_.with([&](const std::vector<Family>& families) {
        for (const Family& f : families) {
            out += "# HELP " + f.name + ' ';
            appendEscaped(out, f.help, false);
            out += "\n# TYPE " + f.name + ' ' + typeName(f.type) + '\n';
            Samples samples(out, f.name, f.type);
            f.collect(samples);
        }
    });
    return out;
}

} // namespace velmar
