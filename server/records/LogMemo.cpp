// The main window's log memo as a model.
#include "LogMemo.h"

namespace velmar {

void LogMemo::append(std::string line) {
    lines_.push_back(std::move(line));
    if (onAppend_)
        onAppend_(lines_.back());
}

void LogMemo::clear() {
    lines_.clear();
}

} // namespace velmar
