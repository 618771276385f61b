// Fills in the date and time fields of a text stamp: "%D" becomes the date as month/day/year ("%02d/%02d/%d")
// and "%T" the time as hours:minutes ("%02d:%02d"); any other character after "%" is kept with the "%". The
// clock can be replaced (tests).
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace skrivo {

class DateFields {
public:
    using Clock = std::function<std::tm()>;

    static std::string fill(std::string_view text);
    // Null restores the local time of the system clock.
    static void setClock(Clock clock);
};

} // namespace skrivo
