// Standard output as the journal reads it. When the service manager connects standard output to the
// journal it names that stream in JOURNAL_STREAM ("device:inode"); each operator-log line then carries
// its syslog priority as a "<N>" prefix, so that `journalctl -p warning` shows the faults. The operator
// log has no levels of its own: the priority is read from what a line says.
#pragma once

#include <string_view>

namespace velmar {

class JournalStream {
public:
    // Whether standard output is the stream JOURNAL_STREAM names (a redirected output is not, even
    // when the variable was inherited).
    static bool standardOutputIsJournal();

    // "<3>" for a line that reports a failure, "<4>" for one that reports a refusal, a limit reached or
    // something left out, "<6>" for the rest.
    static const char* priorityPrefix(std::string_view line);
};

} // namespace velmar
