// The reader make chosen by CONFIG/LEITOR_DIGITAL, and the simulated reader world offered to the simulator
// whichever make runs.
#include "app/ModuloFinger.h"
#include "base/HeadlessMainLoop.h"
#include "config/TConfigIni.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velmar;

namespace {

// A FingerHost that reports no PLC, wants no image and ignores every call; it is enough to build
// the module without a window.
class FingerHostNulo : public FingerHost {
public:
    std::string NumSeriePLCPadrao() override { return "SEM_PLC"; }
    void comando(const std::string&, int, int, const std::string&, int) override {}
    void textoRecebido(const std::string&, const std::string&, const std::string&) override {}
    bool querImagem() override { return false; }
    void BMPRecebido(const std::string&, const std::string&, const std::string&) override {}
    void leitorNaLista(const std::string&) override {}
    void leitorForaDaLista(const std::string&) override {}
    void registraOnline(const std::string&) override {}
    void registraOffline(const std::string&) override {}
};

class ModuloFingerTest : public ::testing::Test {
protected:
    // Writes a new config.ini with a [CONFIG] section and reopens it. A null pointer leaves
    // LEITOR_DIGITAL out of the file. An empty string writes the key with no value.
    void configura(const std::string* valor) {
        const std::string caminho = (pasta.path() / "config.ini").string();
        std::ofstream(caminho) << "[CONFIG]\n" << (valor ? "LEITOR_DIGITAL=" + *valor + "\n" : std::string());
        config = std::make_unique<TConfigIni>(caminho);
    }

    velmar::testing::TempFolder pasta{"modulo-finger"};
    velmar::testing::LogRecorder log;
    std::unique_ptr<TConfigIni> config;
    HeadlessMainLoop loop;
};

TEST_F(ModuloFingerTest, TheSettingChoosesTheMakeAndAnUnknownValueFallsBackToTheDefault) {
    struct Caso {
        const char* valor; // nullptr: the key is not in the file
        const char* marca;
        bool avisa;
    };
    // A missing or empty value falls back to futronic without a warning. Case and surrounding
    // spaces are ignored, so " Griaule " picks griaule. Only an unrecognised name such as libfoo
    // logs the warning and falls back.
    for (const Caso& c : {Caso{nullptr, "futronic", false}, Caso{"", "futronic", false},
                          Caso{"futronic", "futronic", false}, Caso{"griaule", "griaule", false},
                          Caso{" Griaule ", "griaule", false}, Caso{"libfprint", "libfprint", false},
                          Caso{"LIBFPRINT", "libfprint", false}, Caso{"libfoo", "futronic", true}}) {
        // Cleared on each pass so the warning check sees only this case's log lines.
        log.clear();
        const std::string valor = c.valor ? c.valor : "";
        configura(c.valor ? &valor : nullptr);
        EXPECT_EQ(marcaLeitorDigital(*config), c.marca) << valor;
        EXPECT_EQ(log.has("CONFIG/LEITOR_DIGITAL desconhecido: \"" + valor + "\""), c.avisa) << valor;
    }
    // A first start writes the default like every other key.
    configura(nullptr);
    // No marcaLeitorDigital call comes between creating the file without the key and this read, so
    // the default must already be present once the config is opened.
    EXPECT_EQ(config->ler("CONFIG", "LEITOR_DIGITAL"), "futronic");
}

TEST_F(ModuloFingerTest, InSimulationModeTheSimulatorGetsTheReadersWhicheverMakeRuns) {
    for (const std::string marca : {"futronic", "griaule"}) {
        configura(&marca);
        FingerHostNulo host;
        // Built in simulation mode with no template store. The test expects dmFinger to stay null,
        // yet the simulated readers must still be offered.
        ModuloFinger modulo = criaModuloFinger(host, loop, *config, true, false, nullptr);
        EXPECT_EQ(modulo.marca, marca);
        EXPECT_EQ(modulo.dmFinger, nullptr) << "no template store, no module";
        ASSERT_NE(modulo.leitoresSimulados, nullptr) << marca;
        SimulatedReader plugado;
        // A Griaule reader can be plugged even when futronic is the configured make, and the
        // plugged reader takes the make passed here rather than the configured one.
        ASSERT_EQ(modulo.leitoresSimulados->plug("MARCA001", &plugado, ReaderMake::Griaule),
                  SimulatedReaders::PlugResult::Plugged);
        EXPECT_EQ(plugado.make, ReaderMake::Griaule);
        EXPECT_TRUE(modulo.leitoresSimulados->unplug("MARCA001"));
    }
}

} // namespace
