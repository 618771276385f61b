// Reading the program's figures page in end-to-end tests.
#include "MetricsPage.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace velmar::testing {

double metricSample(const std::string& text, const std::string& series) {
    // The trailing space forces an exact series match. For example, "a_total" will not match the
    // line "a_total_sum 3".
    const std::string line = series + " ";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // A view into the text, so no line is copied until a match is found.
        const std::string_view row(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
        if (row.starts_with(line))
            return std::stod(std::string(row.substr(line.size())));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // -1 marks an absent series, which callers' comparisons then fail.
    return -1;
}

std::string promtoolVerdict(const std::string& text, const std::filesystem::path& folder) {
    // Checks for promtool on the PATH. A missing tool returns a non-empty message, which callers
    // treat as a failure.
    if (std::system("command -v promtool >/dev/null 2>&1") != 0)
        return "promtool is not installed (scripts/install-deps.sh installs the prometheus package)";
    const std::filesystem::path page = folder / "metrics.txt";
    const std::filesystem::path verdict = folder / "promtool.txt";
    std::ofstream(page, std::ios::binary) << text;
    const std::string command =
        "promtool check metrics < '" + page.string() + "' > '" + verdict.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(verdict);
    const std::string said((std::istreambuf_iterator<char>(in)), {});
    // Passes only on exit status 0 with output made of nothing but spaces and newlines. Otherwise
    // it returns "exit N: " followed by what promtool said.
    return status == 0 && said.find_first_not_of(" \n") == std::string::npos
               ? ""
               : "exit " + std::to_string(status) + ": " + said;
}

} // namespace velmar::testing
