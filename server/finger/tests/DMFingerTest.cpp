// The fingerprint module over the simulated device world: live enrolment and its controller dialogue,
// import, deletion, identification forwarded as input, plug and unplug, shutdown.
#include "FingerTestSupport.h"
#include "HostGravador.h"
#include "MundoSimulado.h"
#include "finger/TDMFinger.h"
#include "finger/TemplateTexto.h"
#include "records/SqliteError.h"
#include "testing/DamagedDatabase.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::HostGravador;
using testing::LacoDeTeste;
using testing::MundoSimulado;
using testing::TempFolder;
using testing::waitUntil;

class DMFingerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dm = std::make_unique<TDM>((pasta / "Digitais.bin").string());
        leitor = mundo.pluga("LEITOR01");
    }
    void TearDown() override { fecha(); }

    void abre(bool comAlgoritmo = true) {
        laco.roda([&] {
            modulo = TDMFinger::criaFutronic(host, laco.loop(), comAlgoritmo ? mundo.algoritmo : nullptr,
                                             mundo.scanner, false, dm.get());
        });
    }
    void fecha() {
        if (modulo)
            laco.roda([&] { modulo.reset(); });
    }
    // Places the finger once the module waits for it.
    std::future<std::string> cadastraComDedo(const std::string& usuario, int dedo,
                                             const std::string& nomeDedo, const std::string& nsPLC = "") {
        auto f = std::async(std::launch::async,
                            [=, this] { return modulo->cadastraDigital("LEITOR01", nsPLC, usuario, dedo); });
        const bool esperando = waitUntil([&] {
            return !host.copia(host.comandos).empty() &&
                   host.copia(host.comandos).back().texto == "COLOQUE O DEDO";
        });
        EXPECT_TRUE(esperando);
        mundo.colocaDedo(leitor, nomeDedo, 100);
        return f;
    }
    std::vector<std::string> encaminhados() { return host.copia(host.encaminhados); }

    TempFolder pasta{"finger"};
    MundoSimulado mundo;
    LacoDeTeste laco;
    HostGravador host;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TDMFinger> modulo;
    int leitor = -1;
};

TEST_F(DMFingerTest, EnrolmentGivesATemplateTextThatAFreshStoreImportsAndThatIdentifiesTheFinger) {
    abre();
    auto f = cadastraComDedo("12", 1, "ana-polegar");
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    const std::string texto = f.get();
    ASSERT_GT(texto.size(), 76u);
    EXPECT_EQ(texto.substr(76, 2), "\r\n");
    const TTemplateFinger t = templateDeTexto(texto);
    EXPECT_EQ(t.Usuario, "12");
    EXPECT_EQ(t.IndiceDedo, 1);
    EXPECT_EQ(t.tamanho(), VELMAR_SIM_TAMANHO_TEMPLATE);
    EXPECT_EQ(host.copia(host.comandos),
              (std::vector<HostGravador::Comando>{{"PLC1", "COLOQUE O DEDO", 0},
                                                  {"PLC1", "CADASTRAMENTO OK", 3000}}));
    EXPECT_EQ(modulo->FingerIdentificador().qtdDigitais(), 1);

    // A fresh data folder takes the text and then knows the finger.
    fecha();
    TempFolder outra{"finger"};
    dm = std::make_unique<TDM>((outra / "Digitais.bin").string());
    abre();
    EXPECT_EQ(modulo->cadastraTemplateDigital(texto), "OK");
    EXPECT_EQ(modulo->cadastraTemplateDigital(texto), "DIGITAL JA CADASTRADA");
    ASSERT_TRUE(mundo.esperaPorDedo(leitor));
    mundo.colocaDedo(leitor, "ana-polegar", 100);
    ASSERT_TRUE(waitUntil([&] { return !encaminhados().empty(); }));
    EXPECT_EQ(encaminhados(), std::vector<std::string>{"12|LEITOR01|finger"});
}

TEST_F(DMFingerTest, EnrolmentWithoutAFingerTimesOutAndTheReaderIdentifiesAgain) {
    abre();
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(modulo->cadastraDigital("LEITOR01", "PLC9", "7", 2), "TIME OUT");
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 4900ms);
    EXPECT_EQ(host.copia(host.comandos), (std::vector<HostGravador::Comando>{
                                             {"PLC9", "COLOQUE O DEDO", 0}, {"PLC9", "TEMPO ACABOU", 2000}}));
    ReaderCaptureMode* modo = modulo->FingerLeitor().captureMode();
    ASSERT_NE(modo, nullptr);
    EXPECT_EQ(modo->operacao("LEITOR01"), 1);
    EXPECT_EQ(modulo->FingerIdentificador().qtdDigitais(), 0);
}

TEST_F(DMFingerTest, TheSameFingerForAnotherUserIsADuplicateAndNothingIsStored) {
    abre();
    auto primeiro = cadastraComDedo("1", 1, "dedo-unico");
    ASSERT_EQ(primeiro.wait_for(60s), std::future_status::ready);
    ASSERT_NE(primeiro.get(), "TIME OUT");
    host.copia(host.comandos);
    {
        std::lock_guard lock(host.m);
        host.comandos.clear();
    }
    auto segundo = cadastraComDedo("2", 1, "dedo-unico");
    ASSERT_EQ(segundo.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(segundo.get(), "DIGITAL JA EXISTE");
    EXPECT_EQ(host.copia(host.comandos).back(), (HostGravador::Comando{"PLC1", "DIGITAL DUPLICADA", 3000}));
    EXPECT_EQ(modulo->FingerIdentificador().qtdDigitais(), 1);
    EXPECT_TRUE(encaminhados().empty()) << "enrolment captures are not forwarded";
}

TEST_F(DMFingerTest, RefusalsComeBeforeAnyDisplayText) {
    abre();
    ASSERT_EQ(modulo->cadastraTemplateDigital(templateParaTexto(
                  testing::fazTemplate("12", 1, testing::capturaSimulada(*mundo.algoritmo, "x", 1)))),
              "OK");
    struct Caso {
        std::string nsFinger, usuario;
        int dedo;
        std::string esperado;
    };
    for (const Caso& c : {Caso{"LEITOR01", "12", 1, "DIGITAL JA CADASTRADA"},
                          Caso{"LEITOR01", "", 3, "DIGITAL JA CADASTRADA"}, // an empty user counts as present
                          Caso{"NAO_EXISTE", "13", 1, "NUMERO DE SERIE NAO ENCONTRADO"}}) {
        EXPECT_EQ(modulo->cadastraDigital(c.nsFinger, "", c.usuario, c.dedo), c.esperado)
            << c.nsFinger << c.usuario;
    }
    EXPECT_TRUE(host.copia(host.comandos).empty());
    EXPECT_EQ(modulo->numeroSeriePadrao(), "LEITOR01");
}

TEST_F(DMFingerTest, WithoutReadersTheDefaultReaderIsEmptyAndEnrolmentFindsNone) {
    mundo.limpa();
    abre();
    EXPECT_EQ(modulo->numeroSeriePadrao(), "");
    EXPECT_EQ(modulo->cadastraDigital("", "", "5", 1), "NUMERO DE SERIE NAO ENCONTRADO");
    EXPECT_TRUE(host.copia(host.comandos).empty());
}

TEST_F(DMFingerTest, AnEmptyReaderAndControllerMeanTheDefaultsAndSemPlcShowsNothing) {
    host.plcPadrao = "SEM_PLC";
    abre();
    auto f = std::async(std::launch::async, [&] { return modulo->cadastraDigital("", "", "8", 1); });
    // No display text to wait for: the enrolment's own capture asking for a finger shows it has begun.
    ASSERT_TRUE(mundo.esperaPorDedo(leitor, true));
    mundo.colocaDedo(leitor, "dedo-oito", 100);
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    EXPECT_NE(f.get(), "TIME OUT");
    EXPECT_TRUE(host.copia(host.comandos).empty());
    EXPECT_TRUE(modulo->FingerIdentificador().FingerExite("8", 1));
}

TEST_F(DMFingerTest, ASecondEnrolmentWaitsForTheFirst) {
    abre();
    auto primeiro =
        std::async(std::launch::async, [&] { return modulo->cadastraDigital("LEITOR01", "", "1", 1); });
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.comandos).size() == 1; }));
    auto segundo =
        std::async(std::launch::async, [&] { return modulo->cadastraDigital("LEITOR01", "", "2", 1); });
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(host.copia(host.comandos).size(), 1u) << "the second has not begun";
    mundo.colocaDedo(leitor, "primeiro", 100);
    ASSERT_EQ(primeiro.wait_for(60s), std::future_status::ready);
    EXPECT_NE(primeiro.get(), "TIME OUT");
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.comandos).size() == 3; }));
    EXPECT_EQ(host.copia(host.comandos)[2].texto, "COLOQUE O DEDO");
    ASSERT_TRUE(mundo.esperaPorDedo(leitor, true));
    mundo.colocaDedo(leitor, "segundo", 100);
    ASSERT_EQ(segundo.wait_for(60s), std::future_status::ready);
    EXPECT_NE(segundo.get(), "TIME OUT");
}

TEST_F(DMFingerTest, IdentifiedUnknownAndDeletedFingers) {
    host.imagem = true;
    testing::LogRecorder log;
    abre();
    const auto bytes = testing::capturaSimulada(*mundo.algoritmo, "conhecido", 3);
    ASSERT_EQ(modulo->cadastraTemplateDigital(templateParaTexto(testing::fazTemplate("44", 2, bytes))), "OK");
    ASSERT_TRUE(mundo.esperaPorDedo(leitor));
    mundo.colocaDedo(leitor, "conhecido", 100);
    ASSERT_TRUE(waitUntil([&] { return encaminhados().size() == 1; }));
    // The user's log line is written after the forwarding, by the same handler on the loop.
    laco.roda([] {});
    EXPECT_EQ(encaminhados()[0], "44|LEITOR01|finger");
    const std::size_t tamanhoImagem = 6 + 3 * VELMAR_SIM_SCANNER_LARGURA * VELMAR_SIM_SCANNER_ALTURA;
    EXPECT_EQ(host.copia(host.imagens),
              std::vector<std::string>{std::to_string(tamanhoImagem) + "|LEITOR01|finger"});
    // The log lines in order: capture, then the user.
    const auto textos = log.texts();
    const auto captura = std::find(textos.begin(), textos.end(), "Imagem Capturada idSensor: LEITOR01");
    ASSERT_NE(captura, textos.end());
    EXPECT_NE(std::find(captura, textos.end(), "Usuario :44"), textos.end());

    // A finger placed again at once would count as the same one still on the sensor (held 3 s); the
    // library's "waiting for a finger" ends the hold.
    ASSERT_TRUE(mundo.esperaPorDedo(leitor));
    mundo.colocaDedo(leitor, "desconhecido", 100);
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.imagens).size() == 2; }));
    // The image and the identification come from one handler on the loop: once the loop has run past
    // it, nothing is pending. Then the reader is polled empty once more, so the next finger is new.
    laco.roda([] {});
    EXPECT_EQ(encaminhados().size(), 1u) << "an unknown finger forwards nothing";
    ASSERT_TRUE(mundo.esperaPorDedo(leitor));

    EXPECT_EQ(modulo->excluiDigital("44", 2), "OK");
    mundo.colocaDedo(leitor, "conhecido", 100);
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.imagens).size() == 3; }));
    laco.roda([] {});
    EXPECT_EQ(encaminhados().size(), 1u) << "a deleted finger forwards nothing";
}

TEST_F(DMFingerTest, DeletionOfAllFingersOfOneUser) {
    abre();
    for (const auto& [usuario, dedo, nome] : {std::tuple{"1", 1, "a"}, {"1", 2, "b"}, {"2", 1, "c"}})
        ASSERT_EQ(modulo->cadastraTemplateDigital(templateParaTexto(testing::fazTemplate(
                      usuario, dedo, testing::capturaSimulada(*mundo.algoritmo, nome, 1)))),
                  "OK");
    EXPECT_EQ(modulo->excluiTodasDigitais("1"), "OK");
    EXPECT_EQ(modulo->excluiTodasDigitais("ninguem"), "OK");
    EXPECT_EQ(modulo->excluiDigital("ninguem", 4), "OK");
    const auto restantes = modulo->FingerIdentificador().copiaLista();
    ASSERT_EQ(restantes.size(), 1u);
    EXPECT_EQ(restantes[0].Usuario, "2");
}

TEST_F(DMFingerTest, ImportRefusals) {
    abre();
    EXPECT_EQ(modulo->cadastraTemplateDigital("isto nao e base64 de um template"), "ERRO DESCONHECIDO");
    // Decodes to an empty user id: always "already registered".
    const auto legivel = testing::capturaSimulada(*mundo.algoritmo, "ana", 3);
    EXPECT_EQ(modulo->cadastraTemplateDigital(templateParaTexto(testing::fazTemplate("", 1, legivel))),
              "DIGITAL JA CADASTRADA");
}

// Templates the algorithm library cannot read used to be answered OK and stored, and from then on no
// finger enrolled after them was ever identified. They are refused like a text that cannot be read.
TEST_F(DMFingerTest, UnreadableImportsAreRefusedAndLaterFingersAreStillEnrolledAndIdentified) {
    abre();
    testing::LogRecorder log;
    std::vector<std::uint8_t> aleatorio(300);
    std::uint32_t x = 12345;
    for (auto& b : aleatorio) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    const struct {
        const char* nome;
        std::vector<std::uint8_t> bytes;
    } casos[] = {{"300 random bytes", aleatorio}, {"empty template", {}}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(
            modulo->cadastraTemplateDigital(templateParaTexto(testing::fazTemplate("66", 1, caso.bytes))),
            "ERRO DESCONHECIDO");
    }
    EXPECT_EQ(log.count("Digital recusada: template ilegivel (usuario 66 dedo 1"), 2u);
    EXPECT_EQ(modulo->FingerIdentificador().qtdDigitais(), 0);
    EXPECT_TRUE(TTemplateFinger::Lista(dm.get()).empty());

    auto f = cadastraComDedo("12", 1, "ana-polegar");
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(templateDeTexto(f.get()).Usuario, "12");
    // Placed again right after the enrolment's touch, the finger may count as that touch still on the
    // sensor: it is lifted and placed again until it is read as a new one.
    ASSERT_TRUE(waitUntil([&] {
        mundo.retiraDedo(leitor);
        mundo.colocaDedo(leitor, "ana-polegar", 100);
        return waitUntil([&] { return !encaminhados().empty(); }, 2s);
    })) << "the finger enrolled after the refused imports was never identified";
    for (const auto& e : encaminhados()) // a slow first touch may be read after the second
        EXPECT_EQ(e, "12|LEITOR01|finger");
}

// The template file goes bad under a running module: every operation that meets the damage answers
// with its failure, and fingers enrolled before keep being identified from the matcher's list.
TEST_F(DMFingerTest, ADamagedTemplateFileMetLaterFailsOnlyTheOperationsThatReadIt) {
    abre();
    const auto bytes = testing::capturaSimulada(*mundo.algoritmo, "conhecido", 3);
    ASSERT_EQ(modulo->cadastraTemplateDigital(templateParaTexto(testing::fazTemplate("44", 2, bytes))), "OK");
    testing::damageDatabasePage(dm->arquivo(), testing::tableRootPage(dm->arquivo(), "Finger"));
    testing::dropPageCaches(dm->arquivo());

    const auto outro = testing::capturaSimulada(*mundo.algoritmo, "outro", 3);
    EXPECT_EQ(modulo->cadastraTemplateDigital(templateParaTexto(testing::fazTemplate("45", 1, outro))),
              "ERRO DESCONHECIDO");
    EXPECT_EQ(modulo->excluiDigital("44", 2), "ERRO DESCONHECIDO");
    EXPECT_EQ(modulo->excluiTodasDigitais("44"), "ERRO DESCONHECIDO");
    // A live enrolment passes the store's failure on to its caller (the route answers it as an error).
    EXPECT_THROW(modulo->cadastraDigital("LEITOR01", "", "46", 1), SqliteError);
    EXPECT_EQ(modulo->FingerIdentificador().qtdDigitais(), 1);

    ASSERT_TRUE(waitUntil([&] {
        mundo.retiraDedo(leitor);
        mundo.colocaDedo(leitor, "conhecido", 100);
        return waitUntil([&] { return !encaminhados().empty(); }, 2s);
    })) << "the enrolled finger was not identified";
    for (const auto& e : encaminhados()) // a slow first touch may be read after the second
        EXPECT_EQ(e, "44|LEITOR01|finger");
}

TEST_F(DMFingerTest, PlugAndUnplugUpdateTheDeviceListTheCentralLinkAndTheLog) {
    testing::LogRecorder log;
    abre();
    EXPECT_EQ(host.copia(host.lista), std::vector<std::string>{"LEITOR01"});
    const int outro = mundo.pluga("LEITOR02");
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.lista).size() == 2; }));
    mundo.despluga(leitor);
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.lista).size() == 1; }));
    EXPECT_EQ(host.copia(host.lista), std::vector<std::string>{"LEITOR02"});
    EXPECT_EQ(modulo->numeroSeriePadrao(), "LEITOR02");
    EXPECT_EQ(host.copia(host.central),
              (std::vector<std::string>{"online LEITOR01", "online LEITOR02", "offline LEITOR01"}));
    EXPECT_TRUE(log.has("sensor Plugado idSensor: LEITOR02"));
    EXPECT_TRUE(log.has("sensor Desplugado idSensor: LEITOR01"));
    (void)outro;
}

TEST_F(DMFingerTest, ShutdownDuringAnEnrolmentWaitEndsItAtOnce) {
    abre();
    auto f = std::async(std::launch::async, [&] { return modulo->cadastraDigital("LEITOR01", "", "9", 1); });
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.comandos).size() == 1; }));
    const auto inicio = std::chrono::steady_clock::now();
    fecha();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
    ASSERT_EQ(f.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(f.get(), "TIME OUT");
}

TEST_F(DMFingerTest, WithoutTheAlgorithmLibraryEveryOperationIsAnUnknownError) {
    abre(false);
    EXPECT_EQ(modulo->cadastraDigital("LEITOR01", "", "1", 1), "ERRO DESCONHECIDO");
    EXPECT_EQ(modulo->cadastraTemplateDigital("AAAA"), "ERRO DESCONHECIDO");
    EXPECT_EQ(modulo->excluiDigital("1", 1), "ERRO DESCONHECIDO");
    EXPECT_EQ(modulo->excluiTodasDigitais("1"), "ERRO DESCONHECIDO");
    EXPECT_EQ(modulo->numeroSeriePadrao(), "LEITOR01") << "readers are still listed";
}

TEST(TextoImagemTest, TwoByTwoFrameAndLongNumbers) {
    EXPECT_EQ(TDMFinger::textoImagem(TBitmap32{2, 2, {0x000000u, 0x0A0A0Au, 0x646464u, 0xFFFFFFu}}),
              "002002000010100255");
    // The blue byte is what counts (red is the highest byte of a pixel).
    EXPECT_EQ(TDMFinger::textoImagem(TBitmap32{1, 1, {0xFF0007u}}), "001001007");
    TBitmap32 largo{1000, 1, std::vector<std::uint32_t>(1000, 0)};
    EXPECT_EQ(TDMFinger::textoImagem(largo).substr(0, 6), "100001") << "1000 keeps its first 3 digits";
}

} // namespace
} // namespace velmar
