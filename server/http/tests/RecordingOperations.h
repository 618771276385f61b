// A VelmarOperations double that records each call and answers a scripted text.
#pragma once

#include "base/VelmarOperations.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmar::testing {

// Each override writes its arguments in parameter order, separated by commas with no spaces, so an
// empty text leaves two commas side by side, as in comando(,0,0,,0). Integers are printed with
// std::to_string, so a lenient 0 shows as 0. Tests compare these strings with the call they
// expect.
class RecordingOperations : public VelmarOperations {
public:
    // Returned by every operation that does not fail.
    std::string answer = "OK";
    // When set, each operation records its call and then throws a runtime_error.
    bool fail = false;

    // Returns a copy taken under the lock, so a test can inspect it while listener threads are
    // still recording.
    std::vector<std::string> calls() {
        std::lock_guard l(m_);
        return calls_;
    }

    // The five arguments keep the order of the DataSnap comando parameters, so path segments line
    // up one to one.
    std::string comando(const std::string& ns, int nRele, int releTempo, const std::string& texto,
                        int textoTempo) override {
        return record("comando(" + ns + "," + std::to_string(nRele) + "," + std::to_string(releTempo) + "," +
                      texto + "," + std::to_string(textoTempo) + ")");
    }
    std::string msgPadrao(const std::string& ns, const std::string& texto) override {
        return record("msgPadrao(" + ns + "," + texto + ")");
    }
    std::string pegaLog(const std::string& ns, const std::string& a, const std::string& b) override {
        return record("pegaLog(" + ns + "," + a + "," + b + ")");
    }
    std::string atualizaLstOffline(const std::string& nsPLC, const std::string& nsLeitor,
                                   const std::string& u, int nRele, int releTempo, const std::string& texto,
                                   int textoTempo) override {
        return record("atualizaLstOffline(" + nsPLC + "," + nsLeitor + "," + u + "," + std::to_string(nRele) +
                      "," + std::to_string(releTempo) + "," + texto + "," + std::to_string(textoTempo) + ")");
    }
    std::string cadastraDigital(const std::string& nsFinger, const std::string& nsPLC, const std::string& u,
                                int idx) override {
        return record("cadastraDigital(" + nsFinger + "," + nsPLC + "," + u + "," + std::to_string(idx) +
                      ")");
    }
    std::string excluiDigital(const std::string& u, int idx) override {
        return record("excluiDigital(" + u + "," + std::to_string(idx) + ")");
    }
    std::string excluiTodasDigitais(const std::string& u) override {
        return record("excluiTodasDigitais(" + u + ")");
    }
    std::string cadastraTemplateDigital(const std::string& t) override {
        return record("cadastraTemplateDigital(" + t + ")");
    }
    std::string buscaIni(const std::string& s, const std::string& i) override {
        return record("buscaIni(" + s + "," + i + ")");
    }
    std::string atualizaIni(const std::string& s, const std::string& i, const std::string& v) override {
        return record("atualizaIni(" + s + "," + i + "," + v + ")");
    }
    std::string atualizaLinkProcessamento(const std::string& link) override {
        return record("atualizaLinkProcessamento(" + link + ")");
    }

private:
    // The call is stored before the throw, so a failing operation still shows in calls(). The lock
    // also serialises calls that arrive from many listener threads.
    std::string record(std::string call) {
        std::lock_guard l(m_);
        calls_.push_back(std::move(call));
        if (fail)
            throw std::runtime_error("Falha inesperada");
        return answer;
    }
    std::mutex m_;
    std::vector<std::string> calls_;
};

} // namespace velmar::testing
