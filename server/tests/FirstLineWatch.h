// Follows what a simulated controller's first display line has shown, from the simulator's answer
// for it: a text shown for a few seconds counts even when nobody looked while it was up (a loaded
// machine may not poll within those seconds).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace velmar::testing {

class FirstLineWatch {
public:
    // True when a text containing `text` was written on the first line after the text the last
    // successful call found; that text is then the new starting point, so each expected text must be
    // written anew to be found again.
    bool shownSince(const nlohmann::json& controller, const std::string& text) {
        if (!controller.is_object() || !controller.contains("firstLines"))
            return false;
        const auto& shown = controller["firstLines"];
        const auto writes = shown["writes"].get<std::size_t>();
        const auto& recent = shown["recent"];
        const std::size_t first = writes - recent.size() + 1; // write number of recent[0]
        for (std::size_t i = 0; i < recent.size(); ++i)
            if (first + i > seen_ && recent[i].get<std::string>().find(text) != std::string::npos) {
                seen_ = first + i;
                return true;
            }
        return false;
    }

private:
    std::size_t seen_ = 0; // write number of the last text found
};

} // namespace velmar::testing
