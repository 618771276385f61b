// Catches operator log lines in tests and finds them by their text (installed as the log sink while
// it lives).
#pragma once

#include "base/OperatorLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace velmar::testing {

class LogRecorder : public LogSink {
public:
    LogRecorder() { setLogSink(this); }
    ~LogRecorder() override { setLogSink(nullptr); }

    void add(std::string line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // The texts of the lines (without counter and date), in order.
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_) {
            const auto p = l.find(" - ", l.find(" -") + 2);
            out.push_back(p == std::string::npos ? l : l.substr(p + 3));
        }
        return out;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Whether a line's text starts with prefix.
    bool has(const std::string& prefix) {
        for (const auto& t : texts())
            if (t.starts_with(prefix))
                return true;
        return false;
    }
    // How many lines' texts start with prefix.
    std::size_t count(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& t : texts())
            n += t.starts_with(prefix) ? 1 : 0;
        return n;
    }
    // Whether any line holds text anywhere.
    bool contains(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string find(const std::string& prefix) {
        for (const auto& t : texts())
            if (t.starts_with(prefix))
                return t;
        return {};
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace velmar::testing
