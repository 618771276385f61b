// Service mode.
#include "HeadlessFront.h"

#include "base/OperatorLog.h"

namespace velmar {

HeadlessFront::HeadlessFront() {
    // Errors that nothing else caught on the loop thread become bare log lines.
    loop_.setErrorHandler([](const std::string& message) { escreveLogCru(message); });
}

} // namespace velmar
