// The main window's log memo as a model: the lines shown, in order. Touched on the loop thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmar {

class LogMemo {
public:
    void append(std::string line);
    void clear();
    const std::vector<std::string>& lines() const { return lines_; }

    // Called for every appended line (the headless program prints it; the Qt view shows it).
    void setOnAppend(std::function<void(const std::string&)> fn) { onAppend_ = std::move(fn); }

private:
    std::vector<std::string> lines_;
    std::function<void(const std::string&)> onAppend_;
};

} // namespace velmar
