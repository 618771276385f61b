// A step that may fail, told to the operator once per reason.
#pragma once

#include "base/Guarded.h"

#include <exception>
#include <map>
#include <string>

namespace velmar {

// Runs one step that may fail and tells the operator about failures without flooding the log: a
// failure is logged once per step and reason until that step succeeds again (a full disk must not
// write one line per keypad event).
class FailureLog {
public:
    template <typename Fn>
    bool attempt(const std::string& step, Fn&& fn) {
        try {
            fn();
            forget(step);
            return true;
        } catch (const std::exception& e) {
            report(step, e.what());
        } catch (...) {
            report(step, "erro desconhecido");
        }
        return false;
    }

private:
    void report(const std::string& step, const std::string& reason);
    void forget(const std::string& step);

    Guarded<std::map<std::string, std::string>> lastReason_; // step -> reason logged last
};

} // namespace velmar
