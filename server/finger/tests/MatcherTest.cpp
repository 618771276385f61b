// The matchers over the simulated algorithm library (loaded through dlopen): the identification walk,
// enrolment, deletion kept in step between store and list, the lock discipline, library failures.
#include "FingerTestSupport.h"
#include "finger/TDM.h"
#include "finger/TFingerFuttronicIdentificadorLocal.h"
#include "finger/TSensorEscopo.h"
#include "records/SqliteDatabase.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmar;
using namespace std::chrono_literals;
using velmar::testing::capturaSimulada;
using velmar::testing::fazTemplate;

namespace {

struct MatcherTest : ::testing::Test {
    velmar::testing::TempFolder pasta{"finger"};
    std::unique_ptr<TDM> dm = std::make_unique<TDM>((pasta / "Digitais.bin").string());
    std::shared_ptr<BibliotecaAlgoritmo> lib = velmar::testing::carregaSimulada();
    TSensorEscopo leitor{"RDR-1"};

    std::unique_ptr<TFingerFuttronicIdentificadorLocal> novoMatcher() {
        auto m = std::make_unique<TFingerFuttronicIdentificadorLocal>(lib, 0, dm.get());
        EXPECT_TRUE(m->disponivel());
        EXPECT_TRUE(m->SetarRigidezIdentificacao(199));
        return m;
    }
    TTemplateFinger enrolado(const std::string& usuario, int dedo, const std::string& nomeDedo,
                             std::uint32_t semente) {
        return fazTemplate(usuario, dedo, capturaSimulada(*lib, nomeDedo, semente), 7, 500);
    }
    // Puts a fresh capture of nomeDedo on the reader entry.
    void poeDedo(const std::string& nomeDedo, std::uint32_t semente = 1000, std::uint32_t qualidade = 100) {
        const auto bytes = capturaSimulada(*lib, nomeDedo, semente, qualidade, FTR_PROPOSITO_IDENTIFICACAO);
        leitor.Template.defineTpt(bytes.data(), bytes.size());
    }
    std::string identifica(TFingerIdentificadorComum& m) {
        const bool achou = m.identificar(leitor);
        EXPECT_EQ(achou, !leitor.Template.Usuario.empty());
        return leitor.Template.Usuario;
    }
};

} // namespace

TEST_F(MatcherTest, NoEnrolledTemplatesFindsNobody) {
    auto m = novoMatcher();
    poeDedo("ana");
    EXPECT_FALSE(m->identificar(leitor));
    EXPECT_EQ(leitor.Template.Usuario, "");
    EXPECT_EQ(m->qtdDigitais(), 0);
}

TEST_F(MatcherTest, StoredTemplatesAreLoadedAndTheFirstAcceptedInListOrderWins) {
    TTemplateFinger::Cadastrar(enrolado("10", 1, "bia", 1), dm.get());
    TTemplateFinger::Cadastrar(enrolado("20", 4, "ana", 2), dm.get());
    TTemplateFinger::Cadastrar(enrolado("30", 2, "ana", 3), dm.get()); // same finger, later: never reached
    // A template the library cannot read, placed after the winner: never reached for "ana".
    TTemplateFinger::Cadastrar(fazTemplate("40", 1, std::vector<std::uint8_t>(320, 0x11)), dm.get());
    auto m = novoMatcher();
    EXPECT_EQ(m->qtdDigitais(), 4);
    poeDedo("ana");
    leitor.Template.IndiceDedo = 9;
    EXPECT_EQ(identifica(*m), "20");
    EXPECT_EQ(leitor.Template.IndiceDedo, 4);
    EXPECT_EQ(leitor.Template.Resolucao, 500);
    EXPECT_GE(leitor.Template.Rigidez, 200); // the attained level, not the stored 7
    EXPECT_EQ(leitor.Template.tamanho(), VELMAR_SIM_TAMANHO_TEMPLATE);
    poeDedo("bia");
    EXPECT_EQ(identifica(*m), "10");
    poeDedo("caio"); // enrolled by nobody: the walk passes over the unreadable template to the end
    EXPECT_EQ(identifica(*m), "");
    EXPECT_EQ(leitor.Template.IndiceDedo, 0);
}

// One stored template the library cannot read (imported before imports were checked, or damaged on disk)
// used to end every identification that reached it: every finger enrolled after it was never found.
TEST_F(MatcherTest, EmptyAndUnreadableStoredTemplatesArePassedOverAndTheUnreadableOneIsToldOnce) {
    TTemplateFinger::Cadastrar(fazTemplate("vazio", 1, {}), dm.get());
    TTemplateFinger::Cadastrar(enrolado("20", 1, "ana", 2), dm.get());
    TTemplateFinger::Cadastrar(fazTemplate("ruim", 3, {1, 2, 3}), dm.get());
    TTemplateFinger::Cadastrar(enrolado("30", 1, "bia", 2), dm.get());
    velmar::testing::LogRecorder log;
    auto m = novoMatcher();
    poeDedo("ana");
    EXPECT_EQ(identifica(*m), "20"); // the empty one before it was skipped, not sent to the library
    poeDedo("bia");
    EXPECT_EQ(identifica(*m), "30");
    m->CadastrarDigital(enrolado("40", 2, "caio", 5));
    poeDedo("caio");
    EXPECT_EQ(identifica(*m), "40");
    EXPECT_EQ(log.count("Digital ilegivel ignorada na identificacao: usuario ruim dedo 3 ("), 1u)
        << "one line for the unreadable template, not one per identification";
    EXPECT_EQ(log.count("Digital ilegivel ignorada na identificacao: usuario vazio"), 0u);
}

// The import check: the library must take a template both as the probe and as a stored template.
TEST_F(MatcherTest, TemplateLegivelAsksTheLibrary) {
    auto m = novoMatcher();
    EXPECT_TRUE(m->templateLegivel(enrolado("20", 1, "ana", 2)));
    EXPECT_FALSE(m->templateLegivel(fazTemplate("20", 1, {})));
    EXPECT_FALSE(m->templateLegivel(fazTemplate("20", 1, std::vector<std::uint8_t>(300, 0x5A))));
    // A template cut short by a few bytes is no template either.
    auto bytes = capturaSimulada(*lib, "ana", 2);
    bytes.pop_back();
    EXPECT_FALSE(m->templateLegivel(fazTemplate("20", 1, bytes)));
    // An identification after the checks still compares against its own probe.
    m->CadastrarDigital(enrolado("20", 1, "ana", 2));
    poeDedo("ana");
    EXPECT_EQ(identifica(*m), "20");
    // Without the library nothing can be read.
    TFingerFuttronicIdentificadorLocal semBiblioteca(nullptr, 0, dm.get());
    EXPECT_FALSE(semBiblioteca.templateLegivel(enrolado("20", 1, "ana", 2)));
}

TEST_F(MatcherTest, ACaptureWithoutBytesFindsNobodyAndClearsThePreviousMatch) {
    auto m = novoMatcher();
    m->CadastrarDigital(enrolado("20", 1, "ana", 2));
    poeDedo("ana");
    EXPECT_EQ(identifica(*m), "20");
    leitor.Template.limpaTpt();
    EXPECT_FALSE(m->identificar(leitor));
    EXPECT_EQ(leitor.Template.Usuario, "");
    EXPECT_EQ(leitor.Template.IndiceDedo, 0);
}

TEST_F(MatcherTest, TheRequestedLevelRejectsWeakMatches) {
    auto m = novoMatcher();
    m->CadastrarDigital(enrolado("20", 1, "ana", 2));
    poeDedo("ana", 1000, 50); // a poor capture: level 100 to 149
    EXPECT_EQ(identifica(*m), "");
    ASSERT_TRUE(m->SetarRigidezIdentificacao(100));
    EXPECT_EQ(identifica(*m), "20");
    EXPECT_GE(leitor.Template.Rigidez, 100);
    EXPECT_LT(leitor.Template.Rigidez, 150);
}

TEST_F(MatcherTest, EnrolmentIsMatchedAtOnceAfterTheStoredOnesAndSurvivesARestart) {
    TTemplateFinger::Cadastrar(enrolado("10", 1, "ana", 1), dm.get());
    auto m = novoMatcher();
    const auto novo = enrolado("20", 3, "ana", 2);
    m->CadastrarDigital(novo);
    m->CadastrarDigital(enrolado("30", 1, "caio", 2));
    poeDedo("ana");
    EXPECT_EQ(identifica(*m), "10"); // stored before: tried first
    poeDedo("caio");
    EXPECT_EQ(identifica(*m), "30");
    EXPECT_TRUE(m->FingerExite("20", 3));
    EXPECT_FALSE(m->FingerExite("20", 1));
    EXPECT_TRUE(m->FingerExite("", 42)); // an empty user id counts as present

    m.reset();
    dm = std::make_unique<TDM>((pasta / "Digitais.bin").string());
    auto depois = novoMatcher();
    EXPECT_EQ(depois->copiaLista()[1], novo);
    poeDedo("caio");
    EXPECT_EQ(identifica(*depois), "30");
}

TEST_F(MatcherTest, DeletionKeepsStoreAndListInStep) {
    struct Caso {
        const char* nome;
        std::function<void(TFingerIdentificadorComum&)> apaga;
        std::vector<std::string> casados; // user matched for fingers ana1, ana2, ana0, bia1
    } casos[] = {
        {"one finger", [](auto& m) { m.ExcluirUmaDigital("20", 2); }, {"20", "", "20", "30"}},
        // Finger 0 deletes every finger of the user in the store; the list drops the same entries.
        {"finger 0", [](auto& m) { m.ExcluirUmaDigital("20", 0); }, {"", "", "", "30"}},
        {"all fingers of one user", [](auto& m) { m.ExcluirDigitais("20"); }, {"", "", "", "30"}},
        {"a user with no templates", [](auto& m) { m.ExcluirDigitais("99"); }, {"20", "20", "20", "30"}},
    };
    for (const auto& c : casos) {
        TTemplateFinger::ApagaTodasAsDigitais(dm.get());
        auto m = novoMatcher();
        m->CadastrarDigital(enrolado("20", 1, "ana1", 1));
        m->CadastrarDigital(enrolado("20", 2, "ana2", 1));
        m->CadastrarDigital(enrolado("20", 0, "ana0", 1));
        m->CadastrarDigital(enrolado("30", 1, "bia1", 1));
        c.apaga(*m);
        std::vector<std::string> casados;
        for (const char* dedo : {"ana1", "ana2", "ana0", "bia1"}) {
            poeDedo(dedo);
            casados.push_back(identifica(*m));
        }
        EXPECT_EQ(casados, c.casados) << c.nome;
        // The list and the store hold the same templates, so a restart changes nothing.
        EXPECT_EQ(m->copiaLista(), TTemplateFinger::Lista(dm.get())) << c.nome;
    }
}

TEST_F(MatcherTest, StoreFailuresReachTheCallerAndLeaveTheListAsItWas) {
    auto m = novoMatcher();
    m->CadastrarDigital(enrolado("20", 1, "ana", 1));
    SqliteDatabase outro((pasta / "Digitais.bin").string());
    outro.exec("PRAGMA busy_timeout=0; BEGIN IMMEDIATE"); // the file cannot be written now
    dm->comBanco([](SqliteDatabase& db) { db.exec("PRAGMA busy_timeout=0"); });
    EXPECT_ANY_THROW(m->CadastrarDigital(enrolado("30", 1, "bia", 1)));
    EXPECT_ANY_THROW(m->ExcluirUmaDigital("20", 1));
    EXPECT_ANY_THROW(m->ExcluirDigitais("20"));
    EXPECT_ANY_THROW(m->CadastrarDigital(fazTemplate("123456789012345678901", 1, {1})));
    outro.exec("ROLLBACK");
    EXPECT_EQ(m->qtdDigitais(), 1);
    poeDedo("ana");
    EXPECT_EQ(identifica(*m), "20");
    EXPECT_EQ(m->copiaLista(), TTemplateFinger::Lista(dm.get()));
}

TEST_F(MatcherTest, AtualizaListaReloadsFromTheStore) {
    auto m = novoMatcher();
    TTemplateFinger::Cadastrar(enrolado("20", 1, "ana", 1), dm.get()); // behind the matcher's back
    poeDedo("ana");
    EXPECT_EQ(identifica(*m), "");
    m->AtualizaLista();
    EXPECT_EQ(identifica(*m), "20");
}

TEST_F(MatcherTest, WithoutTheLibraryNobodyIsEverMatched) {
    velmar::testing::LogRecorder log;
    auto semBiblioteca = BibliotecaAlgoritmo::carrega((pasta / "nada.so").string());
    TFingerFuttronicIdentificadorLocal m(semBiblioteca, 0, dm.get());
    EXPECT_FALSE(m.disponivel());
    EXPECT_FALSE(m.SetarRigidezIdentificacao(199));
    m.CadastrarDigital(enrolado("20", 1, "ana", 1)); // the store still works
    poeDedo("ana");
    EXPECT_FALSE(m.identificar(leitor));
    EXPECT_EQ(leitor.Template.Usuario, "");
    EXPECT_TRUE(m.FingerExite("20", 1));
    EXPECT_EQ(log.texts().size(), 1u);
}

TEST_F(MatcherTest, AHandleGivenIsLeftToItsOwnerAndAnOwnHandleIsReleased) {
    FTRHANDLE externo = 0;
    ASSERT_EQ(lib->f().MTInitialize(&externo), FTR_RC_OK);
    FTRHANDLE proprio = 0;
    {
        TFingerFuttronicIdentificadorLocal dado(lib, externo, dm.get());
        EXPECT_EQ(dado.handle(), externo);
        TFingerFuttronicIdentificadorLocal meu(lib, 0, dm.get());
        proprio = meu.handle();
        EXPECT_NE(proprio, 0u);
        EXPECT_NE(proprio, externo);
        EXPECT_FALSE(meu.Autenticar("20", leitor)); // not offered by this matcher
    }
    EXPECT_EQ(lib->f().MTTerminate(proprio), FTR_RC_ARGUMENTO_INVALIDO); // already released
    EXPECT_EQ(lib->f().MTTerminate(externo), FTR_RC_OK);
}

// Identification on one thread while request threads enrol and delete: no race (run under TSan), and the
// list ends equal to the store.
TEST_F(MatcherTest, IdentificationEnrolmentAndDeletionDoNotRace) {
    auto m = novoMatcher();
    for (int i = 0; i < 20; ++i)
        m->CadastrarDigital(enrolado(std::to_string(i), 1, "dedo" + std::to_string(i), 1));
    std::atomic<bool> parar{false};
    std::atomic<int> identificados{0};
    std::thread identificacao([&] {
        TSensorEscopo proprio("RDR-2");
        const auto bytes = capturaSimulada(*lib, "dedo5", 99, 100, FTR_PROPOSITO_IDENTIFICACAO);
        while (!parar) {
            proprio.Template.defineTpt(bytes.data(), bytes.size());
            if (m->identificar(proprio) && proprio.Template.Usuario == "5")
                ++identificados;
        }
    });
    std::thread pedidos([&] {
        for (int i = 20; i < 60; ++i) {
            m->CadastrarDigital(enrolado(std::to_string(i), 1, "dedo" + std::to_string(i), 1));
            if (i % 3 == 0)
                m->ExcluirUmaDigital(std::to_string(i - 1), 1);
            m->FingerExite(std::to_string(i), 1);
        }
    });
    const auto limite = std::chrono::steady_clock::now() + 60s;
    pedidos.join();
    while (identificados == 0 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(1ms);
    parar = true;
    identificacao.join();
    EXPECT_GT(identificados.load(), 0) << "identification never ran within 60 s";
    EXPECT_EQ(m->copiaLista(), TTemplateFinger::Lista(dm.get()));
    EXPECT_EQ(m->qtdDigitais(), 60 - 13);
}
