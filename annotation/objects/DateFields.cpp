// Fills in the date and time fields of a text stamp.
#include "objects/DateFields.h"

#include <cstdio>
#include <mutex>

namespace skrivo {

namespace {

// setClock and now both take this mutex, so replacing the clock never overlaps a reading of it.
std::mutex clockMutex;
DateFields::Clock clock;

// The lock covers only the test clock. With none set, local time comes from localtime_r, which
// writes into local rather than a shared buffer.
std::tm now() {
    {
        std::lock_guard lock(clockMutex);
        if (clock)
            return clock();
    }
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

} // namespace

void DateFields::setClock(Clock c) {
    std::lock_guard lock(clockMutex);
    clock = std::move(c);
}

std::string DateFields::fill(std::string_view text) {
    const std::tm t = now();
    std::string out;
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900. A lone % at the end is
    // copied as it is. %% pairs up, so "%%D" gives "%%" followed by a plain D.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char buf[48];
        const char next = text[++i];
        if (next == 'D') {
            std::snprintf(buf, sizeof buf, "%02d/%02d/%d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
            out += buf;
        } else if (next == 'T') {
            std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
            out += buf;
        } else {
            out.push_back('%');
            out.push_back(next);
        }
    }
    return out;
}

} // namespace skrivo
