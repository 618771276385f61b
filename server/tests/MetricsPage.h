// Reading the program's figures page in end-to-end tests: one series' value, and Prometheus' own
// checker's verdict on the whole page.
#pragma once

#include <filesystem>
#include <string>

namespace velmar::testing {

// The value of one series ("name" or "name{labels}") on a figures page; -1 when it is not there.
double metricSample(const std::string& text, const std::string& series);

// promtool's verdict on a figures page (written into folder): empty when the page passes. promtool is
// installed by scripts/install-deps.sh (Debian's prometheus package): a missing one is a failure here.
std::string promtoolVerdict(const std::string& text, const std::filesystem::path& folder);

} // namespace velmar::testing
