// An optional ability of a reader driver: a reader that can show itself to a person.
#pragma once

#include <string>

namespace velmar {

class ReaderBlink {
public:
    // Makes the reader show itself (its light blinks).
    virtual void identificaSensor(const std::string& idSensor) = 0;

protected:
    ~ReaderBlink() = default;
};

} // namespace velmar
