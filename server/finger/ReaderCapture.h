// An optional ability of a reader driver: capture that the program starts and stops on each reader
// (a driver whose library captures on every reader by itself has none).
#pragma once

#include <string>

namespace velmar {

class ReaderCapture {
public:
    // Starts capture on a reader with the given identification threshold.
    virtual void IniciarCaptura(const std::string& idSensor, int identificacaoThreshold) = 0;
    virtual void ParaCaptura(const std::string& idSensor) = 0;

protected:
    ~ReaderCapture() = default;
};

} // namespace velmar
