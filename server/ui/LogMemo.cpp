// The main window's log memo as a model.
#include "LogMemo.h"

namespace velmar {

// Listeners see the batch before its strings are moved into lines_, so they must run first; an
// empty batch reaches no one.
void LogMemo::append(std::vector<std::string> batch) {
    if (batch.empty())
        return;
    if (onAppend_)
        onAppend_(std::span<const std::string>(batch));
    for (const auto& [id, reader] : readers_)
        reader(std::span<const std::string>(batch));
    for (auto& line : batch) {
        bytes_ += line.size();
        lines_.push_back(std::move(line));
    }
    // The last line always stays, even past kMaxBytes, so a single oversized line still shows;
    // bytes_ keeps matching the kept lines' sizes.
    while (lines_.size() > kMaxLinhas || (bytes_ > kMaxBytes && lines_.size() > 1)) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
    }
}

int LogMemo::addReader(std::function<void(std::span<const std::string>)> fn) {
    readers_.emplace_back(++lastReader_, std::move(fn));
    return lastReader_;
}

void LogMemo::removeReader(int id) {
    std::erase_if(readers_, [id](const auto& r) { return r.first == id; });
}

void LogMemo::clear() {
    lines_.clear();
    bytes_ = 0;
}

} // namespace velmar
