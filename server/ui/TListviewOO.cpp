// The device list view's sort rule.
#include "TListviewOO.h"

#include "base/TextRules.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace velmar {

namespace {

// A decimal number as written: optional sign, digits, optionally '.' and more digits. Nothing else
// counts (no blanks, exponents, hex, "inf" or "nan"), so the order never depends on strtod's
// extensions or on a locale.
struct Number {
    bool negative = false;
    std::string_view whole;    // without leading zeros
    std::string_view fraction; // without trailing zeros
};

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Number> asNumber(std::string_view text) {
    Number n;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        n.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() || !allDigits(whole) || !allDigits(fraction) ||
        (dot != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    while (whole.size() > 1 && whole.front() == '0')
        whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    n.whole = whole;
    n.fraction = fraction;
    if (whole == "0" && fraction.empty())
        n.negative = false; // -0 is 0
    return n;
}

// Exact, whatever the length: serial numbers run to 48 digits, beyond what a double tells apart.
int compareMagnitude(const Number& a, const Number& b) {
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int c = a.whole.compare(b.whole); c != 0)
        return c < 0 ? -1 : 1;
    const int c = a.fraction.compare(b.fraction);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareNumbers(const Number& a, const Number& b) {
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int c = compareMagnitude(a, b);
    return a.negative ? -c : c;
}

} // namespace

int TListviewOO::comparaItens(const std::string& a, const std::string& b) {
    const std::optional<Number> x = asNumber(a);
    const std::optional<Number> y = asNumber(b);
    // Numbers come before texts, so a column mixing both still has one consistent order.
    if (x && y)
        return compareNumbers(*x, *y) < 0 ? -1 : 1;
    if (x || y)
        return x ? -1 : 1;
    const int c = text::compareNoCase(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TListviewOO::ordena(std::vector<Row>& rows, int column) {
    const auto text = [column](const Row& r) {
        const auto i = static_cast<std::size_t>(column);
        return i < r.size() ? r[i] : std::string();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return comparaItens(text(a), text(b)) < 0; });
}

} // namespace velmar
