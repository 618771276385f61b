// Headless runs: balloons and warnings go to the operator log.
#include "HeadlessWindowView.h"
#include "base/OperatorLog.h"

namespace velmar {

void HeadlessWindowView::warn(const std::string& text) {
    escreveLog(text);
}

void HeadlessWindowView::balloon(const std::string& title, const std::string& text) {
    if (!title.empty() || !text.empty())
        escreveLog(title + " " + text);
}

} // namespace velmar
