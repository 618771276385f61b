// An optional ability of a reader driver: captures that switch between identification and enrolment,
// so an enrolment turns the reader's next capture into an enrolment capture.
#pragma once

#include <string>

namespace velmar {

class ReaderCaptureMode {
public:
    // 1 = identification captures, 0 = enrolment captures; the capture in progress ends.
    virtual void mudaOperacao(const std::string& idSensor, int operacao) = 0;
    // The kind of capture the reader makes now (1 or 0, as above).
    virtual int operacao(const std::string& idSensor) const = 0;
    // Samples per enrolment; false when the driver keeps its own number.
    virtual bool SetaNumDigitaisCadastro(int Num) = 0;

protected:
    ~ReaderCaptureMode() = default;
};

} // namespace velmar
