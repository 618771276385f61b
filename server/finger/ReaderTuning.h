// An optional ability of a reader driver: an identification threshold and rotation tolerance kept per
// reader, to be written and read back.
#pragma once

#include <string>

namespace velmar {

class ReaderTuning {
public:
    virtual bool EscreveConfiguracaoIdentificacao(const std::string& idSensor, int identificacaoThreshold,
                                                  int Rotacao) = 0;
    virtual void LerThresholdIdentificacao(const std::string& idSensor, int& identificacaoThreshold,
                                           int& Rotacao) = 0;

protected:
    ~ReaderTuning() = default;
};

} // namespace velmar
