// A step that may fail, told to the operator once per reason.
#include "FailureLog.h"

#include "base/OperatorLog.h"

namespace velmar {

void FailureLog::report(const std::string& step, const std::string& reason) {
    const bool known = lastReason_.with([&](auto& last) {
        auto [it, isNew] = last.try_emplace(step, reason);
        if (!isNew && it->second == reason)
            return true;
        it->second = reason;
        return false;
    });
    if (!known)
        escreveLog(step + ": " + reason);
}

void FailureLog::forget(const std::string& step) {
    lastReason_.with([&](auto& last) { last.erase(step); });
}

} // namespace velmar
