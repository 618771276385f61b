// An optional ability of a reader driver: the last image of a reader kept, to be saved to a file.
#pragma once

#include <string>

namespace velmar {

class ReaderSnapshot {
public:
    // Saves the last image of a reader (the first reader when SensorId is empty) to a file.
    virtual void SalvarBMP(const std::string& Path, const std::string& SensorId) = 0;

protected:
    ~ReaderSnapshot() = default;
};

} // namespace velmar
