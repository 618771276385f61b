// Where the log thread delivers operator log lines, in batches, on the loop thread (the window's log
// memo, or a test's list).
#pragma once

#include <string>
#include <vector>

namespace velmar {

class LogLineTarget {
public:
    virtual ~LogLineTarget() = default;
    // Called on the loop thread only, with the lines in the order they were written.
    virtual void append(std::vector<std::string> batch) = 0;
};

} // namespace velmar
