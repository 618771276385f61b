// The capture thread and the reader driver over the simulated device world: reader scan and hot-plug,
// captures on one or several readers, modes, cancelling, frames, bitmap files, diodes and stopping.
#include "MundoSimulado.h"
#include "finger/GravaBmp.h"
#include "finger/TFingerFutronic.h"
#include "finger/TemplateTexto.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::LacoDeTeste;
using testing::MundoSimulado;
using testing::waitUntil;

struct Capturado {
    std::string id;
    int nInterface;
    int tamanho;
    int largura;
};

class CapturaTest : public ::testing::Test {
protected:
    void SetUp() override {}
    void TearDown() override { fecha(); }

    void abre() {
        laco.roda([&] {
            driver = std::make_unique<TFingerFutronic>(laco.loop(), mundo.algoritmo, mundo.scanner, false);
            driver->FOnSensorPlug = [this](TFingerComum&, TSensorEscopo& s) {
                std::lock_guard lock(m);
                plugados.push_back(s.IdSensor);
            };
            driver->FOnSensorUnPlug = [this](TFingerComum&, const std::string& id) {
                std::lock_guard lock(m);
                desplugados.push_back(id);
            };
            driver->FOnImagemCapturada = [this](TFingerComum&, const std::string& id, int, TSensorEscopo& s) {
                std::lock_guard lock(m);
                capturas.push_back(
                    Capturado{id, s.nInterface, s.Template.tamanho(), s.bmp ? s.bmp->largura : 0});
            };
            driver->fOnMsg = [this](TFingerComum&, const std::string& id, const std::string& msg) {
                std::lock_guard lock(m);
                mensagens.push_back(id + ":" + msg);
            };
            driver->inicializa();
        });
    }
    void fecha() {
        if (driver)
            laco.roda([&] { driver.reset(); });
    }
    std::size_t nCapturas() {
        std::lock_guard lock(m);
        return capturas.size();
    }
    std::vector<std::string> ids() {
        std::vector<std::string> r;
        laco.roda([&] { r = driver->LstSensoresEscopo().ids(); });
        return r;
    }

    MundoSimulado mundo;
    LacoDeTeste laco;
    std::unique_ptr<TFingerFutronic> driver;
    std::mutex m;
    std::vector<std::string> plugados, desplugados, mensagens;
    std::vector<Capturado> capturas;
};

TEST_F(CapturaTest, ReadersFoundAtStartAndPluggedLaterAreAnnouncedByTheirSerials) {
    mundo.pluga("PRIMEIRO");
    abre();
    EXPECT_EQ(ids(), std::vector<std::string>{"PRIMEIRO"});
    const int ilegivel = mundo.plugaIlegivel();
    ASSERT_TRUE(waitUntil([&] { return ids().size() == 2; })) << "the simulated plug rescans";
    mundo.pluga("TERCEIRO");
    ASSERT_TRUE(waitUntil([&] { return ids().size() == 3; }));
    const std::string semSerie = "SEM_SERIE_00" + std::to_string(ilegivel);
    EXPECT_EQ(ids(), (std::vector<std::string>{"PRIMEIRO", semSerie, "TERCEIRO"}));
    std::lock_guard lock(m);
    EXPECT_EQ(plugados, (std::vector<std::string>{"PRIMEIRO", semSerie, "TERCEIRO"}));
}

TEST_F(CapturaTest, UnpluggingOneOfTwoReadersRemovesOnlyItsEntryOnce) {
    const int a = mundo.pluga("LEITOR_A");
    mundo.pluga("LEITOR_B");
    abre();
    ASSERT_EQ(ids().size(), 2u);
    mundo.despluga(a);
    ASSERT_TRUE(waitUntil([&] { return ids().size() == 1; }));
    EXPECT_EQ(ids(), std::vector<std::string>{"LEITOR_B"});
    laco.roda([&] { driver->atualizaSensores(); }); // a second scan changes nothing
    std::lock_guard lock(m);
    EXPECT_EQ(desplugados, std::vector<std::string>{"LEITOR_A"});
}

TEST_F(CapturaTest, AFingerGivesOneTemplateWithItsFrameOnTheReadersEntry) {
    const int n = mundo.pluga("UNICO001");
    abre();
    mundo.colocaDedo(n, "ana", 100);
    ASSERT_TRUE(waitUntil([&] { return nCapturas() == 1; }));
    // The reader polled empty after the capture, and the loop ran what that capture posted: a second
    // template of the same finger would be here by now.
    ASSERT_TRUE(mundo.esperaPorDedo(n));
    laco.roda([] {});
    std::lock_guard lock(m);
    ASSERT_EQ(capturas.size(), 1u) << "the finger was taken by one capture";
    EXPECT_EQ(capturas[0].id, "UNICO001");
    EXPECT_EQ(capturas[0].tamanho, VELMAR_SIM_TAMANHO_TEMPLATE);
    EXPECT_EQ(capturas[0].largura, VELMAR_SIM_SCANNER_LARGURA);
}

// Interface 0 as the reset's base interface would leave this reader without captures.
TEST_F(CapturaTest, ASingleReaderOnAnotherInterfaceThanZeroIsCaptured) {
    mundo.pluga("VAI00000");
    mundo.pluga("VAI00001");
    const int n = mundo.pluga("FICA0002");
    mundo.despluga(0);
    mundo.despluga(1);
    abre();
    ASSERT_EQ(ids(), std::vector<std::string>{"FICA0002"});
    mundo.colocaDedo(n, "bia", 100);
    ASSERT_TRUE(waitUntil([&] { return nCapturas() == 1; }, 5s));
    std::lock_guard lock(m);
    EXPECT_EQ(capturas[0].nInterface, n);
}

TEST_F(CapturaTest, TwoReadersAreServedInTurn) {
    const int a = mundo.pluga("LEITOR_A");
    const int b = mundo.pluga("LEITOR_B");
    abre();
    mundo.colocaDedo(b, "dedo-b", 100);
    ASSERT_TRUE(waitUntil([&] { return nCapturas() == 1; }, 5s));
    mundo.colocaDedo(a, "dedo-a", 100);
    ASSERT_TRUE(waitUntil([&] { return nCapturas() == 2; }, 5s));
    std::lock_guard lock(m);
    EXPECT_EQ(capturas[0].id, "LEITOR_B");
    EXPECT_EQ(capturas[1].id, "LEITOR_A");
}

TEST_F(CapturaTest, ACancelledCaptureIsNotReportedToTheOperator) {
    const int n = mundo.pluga("CANCELA1");
    abre();
    ASSERT_TRUE(mundo.esperaPorDedo(n)); // a capture is under way
    driver->mudaOperacao("CANCELA1", 0);
    ASSERT_TRUE(
        waitUntil([&] { return driver->ThreadFutronic()->mensagemAtual() == "Operation canceled by User"; }));
    driver->mudaOperacao("CANCELA1", 1);
    ASSERT_TRUE(mundo.esperaPorDedo(n));
    mundo.colocaDedo(n, "ana", 100);
    ASSERT_TRUE(waitUntil([&] { return nCapturas() == 1; }));
    std::lock_guard lock(m);
    // Two cancels, then a success: the operator reads only that the finger is fine again.
    EXPECT_EQ(mensagens, std::vector<std::string>{std::to_string(n) + ":Finger OK"});
}

TEST_F(CapturaTest, AReaderUnpluggedDuringACaptureLeavesTheOthersWorking) {
    const int a = mundo.pluga("SAI_0000");
    const int b = mundo.pluga("FICA_001");
    abre();
    ASSERT_TRUE(mundo.esperaPorDedo(a)); // the capture is on this reader now
    mundo.colocaDedo(a, "perdido", 100);
    mundo.despluga(a);
    ASSERT_TRUE(waitUntil([&] { return ids().size() == 1; }));
    mundo.colocaDedo(b, "achado", 100);
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(m);
            return !capturas.empty() && capturas.back().id == "FICA_001";
        },
        5s));
    std::lock_guard lock(m);
    for (const auto& c : capturas)
        EXPECT_NE(c.id, "SAI_0000") << "no template for a reader that has gone";
}

TEST_F(CapturaTest, SalvarBMPWritesTheFirstReadersLastFrame) {
    const int a = mundo.pluga("BMP00000");
    mundo.pluga("BMP00001");
    abre();
    const velmar::testing::TempFolder tmp("bmp");
    const std::filesystem::path& pasta = tmp.path();
    const std::string semQuadro = (pasta / "nada.bmp").string();
    laco.roda([&] { driver->SalvarBMP(semQuadro, "BMP00001"); });
    EXPECT_FALSE(std::filesystem::exists(semQuadro)) << "a reader without a frame writes nothing";

    mundo.colocaDedo(a, "ana", 100);
    ASSERT_TRUE(waitUntil([&] { return nCapturas() == 1; }));
    const std::string arquivo = (pasta / "primeiro.bmp").string();
    laco.roda([&] { driver->SalvarBMP(arquivo, ""); });
    std::ifstream in(arquivo, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    ASSERT_EQ(bytes.size(), 54u + 4u * VELMAR_SIM_SCANNER_LARGURA * VELMAR_SIM_SCANNER_ALTURA);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // The last row of the file is the frame's top row: grey, so blue = green = red.
    const auto quadro = mundo.ultimoQuadro(a);
    const std::size_t ultimaLinha = 54 + 4u * VELMAR_SIM_SCANNER_LARGURA * (VELMAR_SIM_SCANNER_ALTURA - 1);
    for (int x = 0; x < VELMAR_SIM_SCANNER_LARGURA; x += 37) {
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[ultimaLinha + 4 * x]), quadro[x]) << x;
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[ultimaLinha + 4 * x + 2]), quadro[x]) << x;
    }
}

TEST_F(CapturaTest, ArquivoBmpOfATwoByTwoFrame) {
    TBitmap32 b{2, 2, {0x010101u, 0x020202u, 0x030303u, 0x040404u}};
    const std::string s = arquivoBmp(b);
    ASSERT_EQ(s.size(), 54u + 16u);
    EXPECT_EQ(static_cast<int>(s[28]), 32) << "bits per pixel";
    // Bottom row first: pixels 3, 4, then 1, 2.
    EXPECT_EQ(static_cast<int>(s[54]), 3);
    EXPECT_EQ(static_cast<int>(s[58]), 4);
    EXPECT_EQ(static_cast<int>(s[62]), 1);
    EXPECT_EQ(static_cast<int>(s[66]), 2);
}

TEST_F(CapturaTest, IdentificaSensorBlinksGreenThenRed) {
    const int n = mundo.pluga("PISCA000");
    abre();
    laco.roda([&] { driver->identificaSensor("PISCA000"); });
    EXPECT_EQ(mundo.estado(n).verde, 0);
    EXPECT_EQ(mundo.estado(n).vermelho, 50);
    laco.roda([&] { driver->identificaSensor("NAO_HA00"); });
    std::lock_guard lock(m);
    ASSERT_FALSE(mensagens.empty());
    EXPECT_EQ(mensagens.back(),
              "NAO_HA00:Não foi possível acessar o leitor. Tente reconecta-lo na porta USB");
}

// Neither wait has an end of its own (no reader comes, no finger is placed): closing must cancel it. The
// bound only tells a cancelled wait from one left hanging; it is no speed goal.
TEST_F(CapturaTest, TheThreadStopsWhileWaitingForReadersOrForAFinger) {
    abre(); // no reader: waits for one
    auto inicio = std::chrono::steady_clock::now();
    fecha();
    driver.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 60s);
    const int n = mundo.pluga("ESPERA00");
    abre(); // a reader without a finger: waits inside the capture
    ASSERT_TRUE(mundo.esperaPorDedo(n));
    inicio = std::chrono::steady_clock::now();
    fecha();
    driver.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 60s);
}

TEST_F(CapturaTest, WithoutLibrariesThereAreNoReadersAndNoCrash) {
    mundo.pluga("IGNORADO");
    testing::LogRecorder log;
    laco.roda([&] {
        driver = std::make_unique<TFingerFutronic>(laco.loop(), nullptr, nullptr, false);
        driver->inicializa();
    });
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(driver->hDevice(), 0u);
}

} // namespace
} // namespace velmar

namespace velmar {
namespace {

TEST_F(CapturaTest, TheHoldOfACaptureEndsWhenTheLibraryAsksForAFinger) {
    const int n = mundo.pluga("SEGURA00");
    abre();
    ASSERT_TRUE(mundo.esperaPorDedo(n));
    mundo.colocaDedo(n, "ana", 100);
    ASSERT_TRUE(waitUntil([&] { return nCapturas() == 1; }));
    // Still within the hold and before the library has polled an empty sensor: dropped, so nothing new
    // arrives. (The hold is per reader: BIOPERCONTEXT.OutroDedo.)
    const auto contextos = driver->ThreadFutronic()->contextos();
    ASSERT_EQ(contextos.size(), 1u);
    EXPECT_EQ(contextos[0].nDevice, n);
    EXPECT_TRUE(waitUntil([&] { return driver->ThreadFutronic()->contextos()[0].OutroDedo == 0u; }))
        << "the library's wait for a finger ended the hold";
    mundo.colocaDedo(n, "ana", 100);
    ASSERT_TRUE(waitUntil([&] { return nCapturas() == 2; }));
}

} // namespace
} // namespace velmar

namespace velmar {
namespace {

// A reader that cannot be opened is reported with the system's reason: the scanner library leaves an
// errno, which the table of its own result codes would misread (ENOENT is code 2, "sem memória").
TEST(FutronicOpenFailure, TheSystemErrorIsToldByItsOwnText) {
    for (const int erro : {ENOENT, ENODEV, EACCES, EBUSY}) {
        SCOPED_TRACE(erro);
        const std::string texto = TFingerFutronic::textoFalhaAbertura(7, erro);
        EXPECT_EQ(texto, "Não foi possível acessar o leitor :7 erro: " + std::string(std::strerror(erro)) +
                             " Reconect o cabo USB");
    }
    EXPECT_EQ(TFingerFutronic::textoFalhaAbertura(7, ENOENT).find("sem memória"), std::string::npos);
    EXPECT_NE(TFingerFutronic::textoFalhaAbertura(3, 0).find("erro: causa nao informada"), std::string::npos);
}

} // namespace
} // namespace velmar
