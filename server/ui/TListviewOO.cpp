// The device list view's sort rule.
#include "TListviewOO.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <strings.h>

namespace velmar {

namespace {

bool asNumber(std::string text, double& value) {
    const std::lconv* lc = std::localeconv();
    const std::string sep = (lc && lc->thousands_sep) ? lc->thousands_sep : "";
    if (!sep.empty()) {
        const auto at = text.find(sep);
        if (at != std::string::npos)
            text.erase(at, sep.size());
    }
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0;
}

} // namespace

int TListviewOO::comparaItens(const std::string& a, const std::string& b) {
    double x, y;
    if (asNumber(a, x) && asNumber(b, y))
        return x - y < 0 ? -1 : 1;
    const int c = strcasecmp(a.c_str(), b.c_str());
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
