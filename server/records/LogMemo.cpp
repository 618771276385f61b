// The main window's log memo as a model.
#include "LogMemo.h"

namespace velmar {

// The callback receives only the lines of this batch, before trimming, so it sees every new line
// even when trimming removes some at once.
void LogMemo::append(std::vector<std::string> batch) {
    const std::size_t first = lines_.size();
    lines_.insert(lines_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    if (onAppend_ && lines_.size() > first)
        onAppend_(std::span<const std::string>(lines_).subspan(first));
    // Keeps at most kMaxLinhas lines by dropping the oldest.
    if (lines_.size() > kMaxLinhas)
        lines_.erase(lines_.begin(),
                     lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - kMaxLinhas));
}

void LogMemo::clear() {
    lines_.clear();
}

} // namespace velmar
