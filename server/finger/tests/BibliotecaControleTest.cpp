// Loading the reader control library through dlopen and the setting that names it, and what the
// simulated control answers outside the driver's usual path.
#include "finger/sdk/BibliotecaControle.h"
#include "FingerTestSupport.h"
#include "config/TConfigIni.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmar;

// The same pattern as the algorithm library. Both the incomplete library and the algorithm library
// lack GrxInitialize, so a library of the other make is reported by that missing symbol.
TEST(BibliotecaControle, AMissingOrIncompleteLibraryIsOneOperatorLogLineAndNoLibrary) {
    struct Caso {
        std::string caminho;
        std::string motivo; // part of the log line
    } casos[] = {
        {"", "CONFIG/LIB_FINGER_CONTROLE"},        {"/nao/existe/libcontrole.so", "libcontrole.so"},
        {"libvelmar_sim_controle.so", "absoluto"}, {BIBLIOTECA_INCOMPLETA, "GrxInitialize"},
        {SIM_ALGORITMO, "GrxInitialize"}, // a reader library of the other make
    };
    for (const auto& c : casos) {
        velmar::testing::LogRecorder log;
        std::string erro;
        EXPECT_EQ(BibliotecaControle::carrega(c.caminho, &erro), nullptr) << c.caminho;
        EXPECT_FALSE(erro.empty());
        const auto linhas = log.texts();
        ASSERT_EQ(linhas.size(), 1u) << c.caminho;
        EXPECT_EQ(linhas[0].rfind("Controle do leitor biométrico não carregado: ", 0), 0u) << linhas[0];
        EXPECT_NE(linhas[0].find(c.motivo), std::string::npos) << linhas[0];
    }
}

// Calls made in the wrong order give order errors. CreateContext before Initialize is refused, and
// the reported version is 4.2.
TEST(BibliotecaControle, TheSettingNamesTheLibraryAndTheSimulatedControlChecksItsArguments) {
    velmar::testing::TempFolder pasta{"finger"};
    TConfigIni config((pasta / "config.ini").string());
    EXPECT_EQ(BibliotecaControle::caminhoConfigurado(config), "");
    ASSERT_EQ(config.escrever("CONFIG", "LIB_FINGER_CONTROLE", SIM_CONTROLE), "OK");
    auto biblioteca = BibliotecaControle::carrega(BibliotecaControle::caminhoConfigurado(config));
    ASSERT_NE(biblioteca, nullptr);
    const auto& f = biblioteca->f();

    std::int32_t contexto = 0;
    EXPECT_EQ(f.CreateContext(&contexto), GRX_NAO_INICIALIZADO) << "nothing before Initialize";
    ASSERT_EQ(f.Initialize(), GRX_OK);
    ASSERT_EQ(f.CreateContext(&contexto), GRX_OK);
    std::uint8_t major = 0, minor = 0;
    EXPECT_EQ(f.GetGrFingerVersion(&major, &minor), GRX_OK);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor), "4.2");

    // Only images the control itself delivered become templates.
    std::vector<std::uint8_t> imagem(320 * 480, 128), tpt(GRX_TAMANHO_MAXIMO_TEMPLATE);
    struct Caso {
        int largura, altura, res, ctx;
        int esperado;
    };
    // A uniform grey image of valid size is still refused with GRX_ERRO_EXTRAIR. A 32x48 image
    // fails the size check, resolution 0 fails the resolution check, and an unknown context id is
    // reported as missing.
    for (const Caso& c :
         {Caso{320, 480, 500, contexto, GRX_ERRO_EXTRAIR}, Caso{32, 48, 500, contexto, GRX_TAMANHO_INVALIDO},
          Caso{320, 480, 0, contexto, GRX_RESOLUCAO_INVALIDA},
          Caso{320, 480, 500, contexto + 1000, GRX_CONTEXTO_INEXISTENTE}}) {
        // Reset on every case because tamanho is both input and output.
        std::int32_t tamanho = static_cast<std::int32_t>(tpt.size());
        EXPECT_EQ(f.Extract(imagem.data(), c.largura, c.altura, c.res, tpt.data(), &tamanho, c.ctx),
                  c.esperado)
            << c.largura << "x" << c.altura << " res " << c.res;
    }
    std::int32_t score = 0;
    // Identify before IdentifyPrepare is out of order. Preparing a buffer that Extract never
    // filled is refused as wrong parameters. Starting a capture without initialising capture is
    // refused, and a context can be destroyed only once.
    EXPECT_EQ(f.Identify(tpt.data(), 400, &score, contexto), GRX_CHAMADA_FORA_DE_HORA) << "no probe prepared";
    EXPECT_EQ(f.IdentifyPrepare(tpt.data(), 400, contexto), GRX_PARAMETROS_INCORRETOS) << "not a template";
    EXPECT_EQ(f.CapStartCapture("LEITOR01"), GRX_NAO_INICIALIZADO) << "capture not initialised";
    EXPECT_EQ(f.DestroyContext(contexto), GRX_OK);
    EXPECT_EQ(f.DestroyContext(contexto), GRX_CONTEXTO_INEXISTENTE);
    EXPECT_EQ(f.Finalize(), GRX_OK);
}
