// The main window's log memo as a model: the lines shown, in order. Touched on the loop thread only.
#pragma once

#include "base/LogLineTarget.h"

#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmar {

class LogMemo : public LogLineTarget {
public:
    // A service runs for months: past this many lines the oldest go, so the memo never grows without
    // bound (standard output keeps the full log for the journal).
    static constexpr std::size_t kMaxLinhas = 100000;
    // Lines are short, but each may carry up to the log's per-line cap: the text kept is bounded too.
    static constexpr std::size_t kMaxBytes = 32u << 20;

    // Appends lines in order and tells the listener once for the whole batch.
    void append(std::vector<std::string> batch) override;
    void clear();
    const std::deque<std::string>& lines() const { return lines_; }

    // Called with every batch of appended lines (the headless program prints them; the Qt view shows
    // them).
    void setOnAppend(std::function<void(std::span<const std::string>)> fn) { onAppend_ = std::move(fn); }
    // Another reader of every batch (the web console's live log); a number to remove it by. Loop thread.
    int addReader(std::function<void(std::span<const std::string>)> fn);
    void removeReader(int id);

private:
    // A deque, so dropping the oldest lines past the cap costs nothing per batch.
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0; // the sizes of lines_ added up
    std::function<void(std::span<const std::string>)> onAppend_;
    std::vector<std::pair<int, std::function<void(std::span<const std::string>)>>> readers_;
    int lastReader_ = 0;
};

} // namespace velmar
