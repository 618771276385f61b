// Loading the algorithm library through dlopen, the setting that names it, and what the simulated library
// promises: deterministic templates, identity matching with a level a threshold can reject, and captures
// through a frame source with the state-control callback.
#include "finger/sdk/BibliotecaAlgoritmo.h"
#include "FingerTestSupport.h"
#include "config/TConfigIni.h"
#include "finger/sdk/SimuladorAlgoritmo.h"
#include "finger/sdk/TextosFutronic.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace velmar;
using velmar::testing::capturaSimulada;
using velmar::testing::carregaSimulada;

// Every case must fail to load, fill erro, and log exactly one line with the fixed prefix plus a
// piece naming the reason. An empty path names the setting, and a missing or non-library file
// names the file. The incomplete library names its missing MTTerminate symbol. A relative path is
// refused as not absolute, and the last two copies fail the ownership and permission checks.
TEST(BibliotecaAlgoritmo, AMissingOrIncompleteLibraryIsOneOperatorLogLineAndNoLibrary) {
    velmar::testing::TempFolder pasta{"finger"};
    namespace fs = std::filesystem;
    const std::string texto = (pasta / "texto.so").string();
    std::ofstream(texto) << "not a shared library\n";
    // Copies of the simulated library that users other than root and this one could have replaced.
    const std::string abertaAOutros = (pasta / "aberta.so").string();
    fs::copy_file(SIM_ALGORITMO, abertaAOutros);
    // Giving others write access to the file itself makes the file check fail.
    fs::permissions(abertaAOutros, fs::perms::others_write, fs::perm_options::add);
    fs::create_directory(pasta.path() / "publica");
    // perms::all grants others write access without the sticky bit. The folder check therefore
    // refuses the copy inside it, even though the file's own permissions pass.
    fs::permissions(pasta.path() / "publica", fs::perms::all);
    const std::string emPastaPublica = (pasta.path() / "publica" / "sim.so").string();
    fs::copy_file(SIM_ALGORITMO, emPastaPublica);
    struct Caso {
        std::string caminho;
        std::string motivo; // part of the log line
    } casos[] = {
        {"", "CONFIG/LIB_FINGER_ALGORITMO"},
        {(pasta / "nao-existe.so").string(), "nao-existe.so"},
        {texto, "texto.so"},
        {BIBLIOTECA_INCOMPLETA, "MTTerminate"},
        {"libvelmar_sim_algoritmo.so", "absoluto"},
        {abertaAOutros, "pode ser alterado por outros"},
        {emPastaPublica, "publica pode ser alterada por outros"},
    };
    for (const auto& c : casos) {
        // The recorder is made inside the loop, so each case counts only its own log lines.
        velmar::testing::LogRecorder log;
        std::string erro;
        EXPECT_EQ(BibliotecaAlgoritmo::carrega(c.caminho, &erro), nullptr) << c.caminho;
        EXPECT_FALSE(erro.empty());
        const auto linhas = log.texts();
        ASSERT_EQ(linhas.size(), 1u) << c.caminho;
        // rfind from position 0 tests that the line starts with the prefix.
        EXPECT_EQ(linhas[0].rfind("Biblioteca do algoritmo biométrico não carregada: ", 0), 0u) << linhas[0];
        EXPECT_NE(linhas[0].find(c.motivo), std::string::npos) << linhas[0];
    }
}

// A private copy in a folder owned by this user passes every check, and its handle can be
// initialised and terminated.
TEST(BibliotecaAlgoritmo, ACopyInAFolderOfOursLoads) {
    velmar::testing::TempFolder pasta{"finger"};
    const std::string copia = (pasta / "sim.so").string();
    std::filesystem::copy_file(SIM_ALGORITMO, copia);
    auto biblioteca = BibliotecaAlgoritmo::carrega(copia);
    ASSERT_NE(biblioteca, nullptr);
    FTRHANDLE h = 0;
    EXPECT_EQ(biblioteca->f().MTInitialize(&h), FTR_RC_OK);
    EXPECT_EQ(biblioteca->f().MTTerminate(h), FTR_RC_OK);
}

// caminhoConfigurado returns "" while the key is unset and returns the written path once it is
// set.
TEST(BibliotecaAlgoritmo, TheSettingNamesTheLibraryToLoad) {
    velmar::testing::TempFolder pasta{"finger"};
    TConfigIni config((pasta / "config.ini").string());
    EXPECT_EQ(BibliotecaAlgoritmo::caminhoConfigurado(config), "");
    ASSERT_EQ(config.escrever("CONFIG", "LIB_FINGER_ALGORITMO", SIM_ALGORITMO), "OK");
    EXPECT_EQ(BibliotecaAlgoritmo::caminhoConfigurado(config), SIM_ALGORITMO);
    auto biblioteca = BibliotecaAlgoritmo::carrega(BibliotecaAlgoritmo::caminhoConfigurado(config));
    ASSERT_NE(biblioteca, nullptr);
    EXPECT_NE(biblioteca->f().MTEnrollX, nullptr);
}

// Code 8 has English text but an empty operator text, and 10 is empty in English. Codes 12, 209
// and -1 have no row, so they get each language's fallback.
TEST(TextosFutronic, KnownUnknownAndSilentCodes) {
    EXPECT_EQ(textoErroSDK(0), "No errors");
    EXPECT_EQ(textoErroFinger(0), "Finger OK");
    EXPECT_EQ(textoErroSDK(8), "Operation canceled by User");
    EXPECT_EQ(textoErroFinger(8), "");
    EXPECT_EQ(textoErroFinger(202), "Finger não está conectado");
    EXPECT_EQ(textoErroSDK(10), "");
    EXPECT_EQ(textoErroSDK(12), "Unknown error code");
    EXPECT_EQ(textoErroFinger(209), "Erro desconhecido");
    EXPECT_EQ(textoErroFinger(-1), "Erro desconhecido");
}

namespace {

// Each test gets a fresh handle. TearDown skips MTTerminate while h is still 0.
struct SimuladaTest : ::testing::Test {
    std::shared_ptr<BibliotecaAlgoritmo> lib = carregaSimulada();
    // f refers into lib, which is declared first and so initialised before it; reordering these
    // members would break f.
    const BibliotecaAlgoritmo::Funcoes& f = lib->f();
    FTRHANDLE h = 0;

    void SetUp() override { ASSERT_EQ(f.MTInitialize(&h), FTR_RC_OK); }
    void TearDown() override {
        if (h) {
            EXPECT_EQ(f.MTTerminate(h), FTR_RC_OK);
        }
    }

    // Identifies probe against one stored template: the result code, and the attained level or -1.
    std::pair<int, int> compara(std::vector<std::uint8_t> sonda, std::vector<std::uint8_t> guardado) {
        // The probe becomes the base template, and the stored template is the single record
        // searched. The key "key" must come back in the matched record.
        FTR_DATA base{static_cast<std::uint32_t>(sonda.size()), sonda.data()};
        if (int rc = f.MTSetBaseTemplate(h, &base); rc != FTR_RC_OK)
            return {rc, -1};
        FTR_DATA dados{static_cast<std::uint32_t>(guardado.size()), guardado.data()};
        FTR_REGISTRO_IDENTIFICACAO registro{{'k', 'e', 'y'}, &dados};
        FTR_ARRANJO_IDENTIFICACAO arranjo{1, &registro};
        FTR_REGISTRO_CASADO casado{};
        FTR_ARRANJO_CASADOS resultado{1, &casado};
        std::uint32_t casados = 0;
        const int rc = f.MTIdentifyN(h, &arranjo, &casados, &resultado);
        // memcmp over 4 bytes also compares the terminating zero of the key.
        if (rc == FTR_RC_OK && casados > 0) {
            EXPECT_EQ(std::memcmp(casado.chave, "key", 4), 0);
        }
        // Gives -1 when nothing matched, even when rc is FTR_RC_OK.
        return {rc, casados > 0 ? casado.nivelAtingido : -1};
    }
};

} // namespace

// The same finger name and seed give identical bytes of VELMAR_SIM_TAMANHO_TEMPLATE length;
// changing either the seed or the name changes the template.
TEST_F(SimuladaTest, TemplatesAreAFewHundredBytesAndDeterministicUnderTheSeed) {
    const auto a = capturaSimulada(*lib, "ana-indicador", 1);
    EXPECT_EQ(a.size(), static_cast<std::size_t>(VELMAR_SIM_TAMANHO_TEMPLATE));
    EXPECT_EQ(capturaSimulada(*lib, "ana-indicador", 1), a);
    EXPECT_NE(capturaSimulada(*lib, "ana-indicador", 2), a);
    EXPECT_NE(capturaSimulada(*lib, "bia-indicador", 1), a);
}

TEST_F(SimuladaTest, SameFingerMatchesAtALevelThatTheThresholdCanReject) {
    const auto guardado = capturaSimulada(*lib, "ana", 1);
    const auto [rc, nivel] = compara(capturaSimulada(*lib, "ana", 2), guardado);
    ASSERT_EQ(rc, FTR_RC_OK);
    // Expects the attained level to fall in the range 200 to 249, below the top of the scale.
    EXPECT_GE(nivel, 200);
    EXPECT_LT(nivel, 250);
    EXPECT_EQ(compara(capturaSimulada(*lib, "ana", 2), guardado).second, nivel); // deterministic

    EXPECT_EQ(compara(capturaSimulada(*lib, "bia", 2), guardado), std::make_pair(0, -1)); // other finger
    // With the required level at nivel + 1, the match is rejected (rc 0, no level). Set back to
    // nivel, it is accepted again, so the threshold is inclusive.
    ASSERT_EQ(f.MTSetParam(h, FTR_PARAM_FAR_REQUERIDO, static_cast<uintptr_t>(nivel + 1)), FTR_RC_OK);
    EXPECT_EQ(compara(capturaSimulada(*lib, "ana", 2), guardado), std::make_pair(0, -1));
    ASSERT_EQ(f.MTSetParam(h, FTR_PARAM_FAR_REQUERIDO, static_cast<uintptr_t>(nivel)), FTR_RC_OK);
    EXPECT_EQ(compara(capturaSimulada(*lib, "ana", 2), guardado).second, nivel);
    // A poor capture attains a lower level: 2 x 50 + 0..49.
    ASSERT_EQ(f.MTSetParam(h, FTR_PARAM_FAR_REQUERIDO, 199), FTR_RC_OK);
    EXPECT_EQ(compara(capturaSimulada(*lib, "ana", 3, 50), guardado), std::make_pair(0, -1));
}

TEST_F(SimuladaTest, BadArgumentsAndForeignTemplatesAreErrors) {
    const auto bom = capturaSimulada(*lib, "ana", 1);
    // A buffer of the right size filled with 0x11 is not a template, whether it is used as probe
    // or as stored. A template one byte short is refused too.
    std::vector<std::uint8_t> estranho(bom.size(), 0x11);
    EXPECT_EQ(compara(estranho, bom).first, FTR_RC_ARGUMENTO_INVALIDO);
    EXPECT_EQ(compara(bom, estranho).first, FTR_RC_ARGUMENTO_INVALIDO);
    EXPECT_EQ(compara(std::vector<std::uint8_t>(bom.begin(), bom.end() - 1), bom).first,
              FTR_RC_ARGUMENTO_INVALIDO);
    int32_t valor = 0;
    // The maximum size can be read but not set. An unknown handle and the unknown parameter 99 are
    // refused.
    EXPECT_EQ(f.MTGetParam(h, FTR_PARAM_TAMANHO_MAXIMO, &valor), FTR_RC_OK);
    EXPECT_EQ(valor, VELMAR_SIM_TAMANHO_MAXIMO);
    EXPECT_EQ(f.MTSetParam(h, FTR_PARAM_TAMANHO_MAXIMO, 5), FTR_RC_ARGUMENTO_INVALIDO); // read only
    EXPECT_EQ(f.MTGetParam(h + 1000, FTR_PARAM_TAMANHO_MAXIMO, &valor), FTR_RC_ARGUMENTO_INVALIDO);
    EXPECT_EQ(f.MTSetParam(h, 99, 1), FTR_RC_ARGUMENTO_INVALIDO);
    // A second handle differs from the first, and terminating it twice is refused.
    FTRHANDLE outro = 0;
    ASSERT_EQ(f.MTInitialize(&outro), FTR_RC_OK);
    EXPECT_NE(outro, h);
    EXPECT_EQ(f.MTTerminate(outro), FTR_RC_OK);
    EXPECT_EQ(f.MTTerminate(outro), FTR_RC_ARGUMENTO_INVALIDO);
}

namespace {

// A frame source that plays a script of frames, then keeps showing the last one; and a callback that
// records what the library told it and cancels when asked to.
struct Roteiro {
    std::mutex trava;
    std::deque<VelmarSimQuadro> quadros;
    // Starts as a no-finger frame, so an empty script shows a reader with no finger on every read.
    VelmarSimQuadro ultimo{VELMAR_SIM_SEM_DEDO, {}, 0, 0, nullptr, 0, 0, 0};
    int leituras = 0;
    std::vector<std::string> chamadas;
    int cancelarNaChamada = -1;
    std::vector<std::uint8_t> ultimoQuadro;

    // Under trava, pops the next scripted frame if there is one; otherwise it repeats the last
    // frame shown. It always returns 0, and leituras counts the calls.
    static int32_t le(void* contexto, VelmarSimQuadro* quadro) {
        auto* r = static_cast<Roteiro*>(contexto);
        std::lock_guard lock(r->trava);
        ++r->leituras;
        if (!r->quadros.empty()) {
            r->ultimo = r->quadros.front();
            r->quadros.pop_front();
        }
        *quadro = r->ultimo;
        return 0;
    }
    // Records each call as text. "sinal N" wins when the signal bit is set; otherwise the frame
    // bit gives "quadro WxH amostra K", with K from resposta[1]; otherwise it records "ocioso".
    // Any frame passed is copied into ultimoQuadro.
    static void callback(void* contexto, uint32_t mascara, uint32_t* resposta, uint32_t sinal,
                         FTR_BITMAP* quadro) {
        auto* r = static_cast<Roteiro*>(contexto);
        std::string c = mascara & FTR_ESTADO_SINAL ? "sinal " + std::to_string(sinal)
                        : mascara & FTR_ESTADO_QUADRO
                            ? "quadro " + std::to_string(quadro->Width) + "x" +
                                  std::to_string(quadro->Height) + " amostra " + std::to_string(resposta[1])
                            : "ocioso";
        if (quadro) {
            const auto* p = static_cast<const std::uint8_t*>(quadro->Bitmap.pData);
            r->ultimoQuadro.assign(p, p + quadro->Bitmap.dwSize);
        }
        r->chamadas.push_back(c);
        // size - 1 is the 0-based index of the call just recorded, so the default -1 never
        // cancels.
        if (static_cast<int>(r->chamadas.size()) - 1 == r->cancelarNaChamada)
            *resposta = FTR_RESPOSTA_CANCELAR;
    }
};

// strncpy stops one byte short, and the {} initialisation has zeroed dedo, so a long name is cut
// but still terminated.
VelmarSimQuadro dedo(const char* nome, std::uint32_t qualidade, std::uint32_t semente) {
    VelmarSimQuadro q{VELMAR_SIM_DEDO, {}, qualidade, semente, nullptr, 0, 0, 0};
    std::strncpy(q.dedo, nome, sizeof q.dedo - 1);
    return q;
}

struct CapturaTest : SimuladaTest {
    Roteiro roteiro;
    // Taken from the loaded library, so it is null unless the library is the simulated one; SetUp
    // asserts on that.
    VelmarSimDefineFonteQuadros_t defineFonte =
        reinterpret_cast<VelmarSimDefineFonteQuadros_t>(lib->simbolo("VelmarSimDefineFonteQuadros"));
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(VELMAR_SIM_TAMANHO_MAXIMO);
    // Points at buffer. After MTEnrollX, dwSize holds the template's length, which the tests use
    // to trim buffer.
    FTR_DATA saida{static_cast<std::uint32_t>(buffer.size()), buffer.data()};

    // Installs the scripted source, selects the USB frame source and sets the callback. The tests
    // then pass &roteiro to MTEnrollX as the callback's context.
    void SetUp() override {
        SimuladaTest::SetUp();
        ASSERT_NE(defineFonte, nullptr);
        defineFonte(&Roteiro::le, &roteiro);
        ASSERT_EQ(f.MTSetParam(h, FTR_PARAM_FONTE_QUADROS, FTR_FONTE_USB), FTR_RC_OK);
        ASSERT_EQ(f.MTSetParam(h, FTR_PARAM_CALLBACK, reinterpret_cast<uintptr_t>(&Roteiro::callback)),
                  FTR_RC_OK);
    }
    void TearDown() override {
        // Removes the source before the base TearDown, so the library no longer holds a pointer to
        // this fixture's roteiro.
        defineFonte(nullptr, nullptr);
        SimuladaTest::TearDown();
    }
};

} // namespace

TEST_F(CapturaTest, EnrolmentWaitsForTheFingerThenMakesItsTemplate) {
    // The empty frame draws one signal and one idle call before the finger frame arrives.
    roteiro.quadros = {VelmarSimQuadro{VELMAR_SIM_SEM_DEDO, {}, 0, 0, nullptr, 0, 0, 0}, dedo("ana", 90, 7)};
    // An enrolment record whose first field is 8; the 4 in CaptureFailuresAreResultCodes is
    // refused. For quality 90, the reported quality is expected to be 9.
    FTR_REGISTRO_CADASTRO cadastro{8, 0};
    ASSERT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_CADASTRO, &saida, &cadastro), FTR_RC_OK);
    EXPECT_EQ(roteiro.chamadas, (std::vector<std::string>{"sinal 1", "ocioso", "quadro 64x80 amostra 1"}));
    EXPECT_EQ(roteiro.ultimoQuadro.size(), 64u * 80u);
    EXPECT_EQ(cadastro.dwQualidade, 9u);
    buffer.resize(saida.dwSize);
    // The captured template equals a direct one with the same finger, seed, quality and purpose.
    EXPECT_EQ(buffer, capturaSimulada(*lib, "ana", 7, 90, FTR_PROPOSITO_CADASTRO));
}

TEST_F(CapturaTest, IdentificationCaptureMatchesTheEnrolledOne) {
    roteiro.quadros = {dedo("ana", 100, 8)};
    ASSERT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_IDENTIFICACAO, &saida, nullptr), FTR_RC_OK);
    buffer.resize(saida.dwSize);
    // A capture with seed 8 matches a template made with seed 1 at a level of at least 200.
    EXPECT_GE(compara(buffer, capturaSimulada(*lib, "ana", 1)).second, 200);
}

TEST_F(CapturaTest, TheCallbackCancelsAWaitingCapture) {
    roteiro.cancelarNaChamada = 5; // sinal, ocioso, sinal, ocioso, sinal, ocioso <- cancel
    // With an empty script no finger ever arrives, so the calls alternate between signal and idle
    // until the sixth one cancels.
    EXPECT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_IDENTIFICACAO, &saida, nullptr), FTR_RC_CANCELADO);
    EXPECT_EQ(roteiro.chamadas.size(), 6u);
    roteiro.chamadas.clear();
    roteiro.quadros = {dedo("ana", 100, 8)};
    roteiro.cancelarNaChamada = 0; // a frame answered with cancel ends the capture too
    EXPECT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_IDENTIFICACAO, &saida, nullptr), FTR_RC_CANCELADO);
}

TEST_F(CapturaTest, CaptureFailuresAreResultCodes) {
    FTR_REGISTRO_CADASTRO errado{4, 0};
    // For enrolment, a record with first field 4 is refused, and so is a missing record.
    EXPECT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_CADASTRO, &saida, &errado), FTR_RC_ARGUMENTO_INVALIDO);
    EXPECT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_CADASTRO, &saida, nullptr), FTR_RC_ARGUMENTO_INVALIDO);
    // A frame reporting no reader ends the capture as disconnected.
    roteiro.quadros = {VelmarSimQuadro{VELMAR_SIM_SEM_LEITOR, {}, 0, 0, nullptr, 0, 0, 0}};
    EXPECT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_IDENTIFICACAO, &saida, nullptr), FTR_RC_DESCONECTADO);
    roteiro.quadros = {dedo("ana", 100, 8)};
    FTR_DATA pequena{10, buffer.data()};
    // A 10-byte output cannot hold the template, so the result is FTR_RC_SEM_MEMORIA.
    EXPECT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_IDENTIFICACAO, &pequena, nullptr), FTR_RC_SEM_MEMORIA);
    // These two steps come last: no source means disconnected, and frame source 0 on the handle
    // means no source is set.
    defineFonte(nullptr, nullptr);
    EXPECT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_IDENTIFICACAO, &saida, nullptr), FTR_RC_DESCONECTADO);
    ASSERT_EQ(f.MTSetParam(h, FTR_PARAM_FONTE_QUADROS, 0), FTR_RC_OK);
    EXPECT_EQ(f.MTEnrollX(h, &roteiro, FTR_PROPOSITO_IDENTIFICACAO, &saida, nullptr), FTR_RC_SEM_FONTE);
}
