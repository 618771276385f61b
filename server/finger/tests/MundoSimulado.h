// Test support of the capture tests: the simulated scanner and algorithm libraries loaded through the
// production loaders (one simulated device world), the simulator's controls over it, and a main loop on a
// thread of its own.
#pragma once

#include "base/HeadlessMainLoop.h"
#include "base/MainLoop.h"
#include "finger/sdk/BibliotecaAlgoritmo.h"
#include "finger/sdk/BibliotecaScanner.h"
#include "finger/sdk/SimuladorAlgoritmo.h"
#include "finger/sdk/SimuladorScanner.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmar::testing {

class MundoSimulado {
public:
    MundoSimulado() {
        std::string erro;
        algoritmo = BibliotecaAlgoritmo::carrega(SIM_ALGORITMO, &erro);
        if (!algoritmo)
            throw std::runtime_error("simulated algorithm library not loaded: " + erro);
        scanner = BibliotecaScanner::carrega(SIM_SCANNER, &erro);
        if (!scanner)
            throw std::runtime_error("simulated scanner library not loaded: " + erro);
        pluga_ = simbolo<VelmarSimPlugaLeitor_t>("VelmarSimPlugaLeitor");
        plugaMarca_ = simbolo<VelmarSimPlugaLeitorMarca_t>("VelmarSimPlugaLeitorMarca");
        despluga_ = simbolo<VelmarSimDesplugaLeitor_t>("VelmarSimDesplugaLeitor");
        coloca_ = simbolo<VelmarSimColocaDedo_t>("VelmarSimColocaDedo");
        retira_ = simbolo<VelmarSimRetiraDedo_t>("VelmarSimRetiraDedo");
        estado_ = simbolo<VelmarSimEstadoLeitor_t>("VelmarSimEstadoLeitor");
        quadro_ = simbolo<VelmarSimUltimoQuadro_t>("VelmarSimUltimoQuadro");
        limpa();
    }
    ~MundoSimulado() { limpa(); }

    // Unplugs every reader (the world lives as long as the library stays loaded in the process).
    void limpa() {
        for (int n = 0; n < FTR_SCAN_INTERFACES; ++n)
            despluga_(n);
    }
    int pluga(const std::string& serial) {
        return pluga_(reinterpret_cast<const std::uint8_t*>(serial.c_str()));
    }
    int plugaIlegivel() { return pluga_(nullptr); }
    // A reader of the second make: the reader control sees it, the scanner library does not.
    int plugaGriaule(const std::string& serial) {
        return plugaMarca_(reinterpret_cast<const std::uint8_t*>(serial.c_str()), VELMAR_SIM_MARCA_GRIAULE);
    }
    bool despluga(int n) { return despluga_(n) != 0; }
    bool colocaDedo(int n, const std::string& dedo, unsigned qualidade = 100) {
        return coloca_(n, dedo.c_str(), qualidade) != 0;
    }
    bool retiraDedo(int n) { return retira_(n) != 0; }
    VelmarSimLeitor estado(int n) {
        VelmarSimLeitor l{};
        estado_(n, &l);
        return l;
    }
    // Waits until a capture has asked reader n for a frame and found no finger, after this call: the
    // library has then said it waits for a finger, which ends the hold of the last capture, so a finger
    // placed from here on is a new one. cadastro: only a capture of an enrolment counts, so the finger
    // goes to the enrolment begun before this call, not to an identification still under way.
    bool esperaPorDedo(int n, bool cadastro = false) {
        const auto contagem = [&] { return cadastro ? estado(n).esperasCadastro : estado(n).esperas; };
        const std::uint32_t antes = contagem();
        return waitUntil([&] { return contagem() > antes; }, std::chrono::seconds(60));
    }
    std::vector<std::uint8_t> ultimoQuadro(int n) {
        std::vector<std::uint8_t> px(VELMAR_SIM_SCANNER_LARGURA * VELMAR_SIM_SCANNER_ALTURA);
        std::uint32_t w = 0, h = 0;
        px.resize(quadro_(n, px.data(), static_cast<std::uint32_t>(px.size()), &w, &h));
        return px;
    }

    std::shared_ptr<BibliotecaAlgoritmo> algoritmo;
    std::shared_ptr<BibliotecaScanner> scanner;

private:
    template <typename F>
    F simbolo(const char* nome) {
        auto f = reinterpret_cast<F>(scanner->simbolo(nome));
        if (!f)
            throw std::runtime_error(std::string(nome) + " missing");
        return f;
    }

    VelmarSimPlugaLeitor_t pluga_;
    VelmarSimPlugaLeitorMarca_t plugaMarca_;
    VelmarSimDesplugaLeitor_t despluga_;
    VelmarSimColocaDedo_t coloca_;
    VelmarSimRetiraDedo_t retira_;
    VelmarSimEstadoLeitor_t estado_;
    VelmarSimUltimoQuadro_t quadro_;
};

// A main loop on its own thread, for the drivers and modules a test creates.
class LacoDeTeste {
public:
    LacoDeTeste() { loop_.start(); }
    ~LacoDeTeste() { loop_.stop(); }
    // Runs fn on the loop thread and waits.
    void roda(const std::function<void()>& fn) {
        if (!loop_.invoke(fn))
            throw std::runtime_error("main loop stopped");
    }
    HeadlessMainLoop& loop() { return loop_; }

private:
    HeadlessMainLoop loop_;
};

} // namespace velmar::testing
