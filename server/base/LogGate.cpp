// A log line written at most once per interval.
#include "LogGate.h"

#include "OperatorLog.h"

namespace velmar {

void LogGate::log(const std::string& text) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    auto last = last_.load();
    // A stored zero means nothing has gone through yet.
    if (last != 0 && now - last < interval_.count()) {
        ++held_;
        return;
    }
    // Only one thread wins the interval. Losers, and callers within the interval, are counted as
    // held back.
    if (!last_.compare_exchange_strong(last, now)) {
        ++held_;
        return;
    }
    // The held count is reset to zero when it is read, then added to the line.
    const int held = held_.exchange(0);
    escreveLog(held > 0 ? text + " (mais " + std::to_string(held) + " vezes desde o ultimo aviso)" : text);
}

} // namespace velmar
