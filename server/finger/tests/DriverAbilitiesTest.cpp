// The module over drivers of different abilities: it asks each driver what it can do and uses only
// that, so a make without an ability needs no stub and the module never looks at the make.
#include "FingerTestSupport.h"
#include "HostGravador.h"
#include "base/HeadlessMainLoop.h"
#include "finger/TDMFinger.h"
#include "finger/TFingerFutronic.h"
#include "finger/TFingerGriaule.h"
#include "finger/TFingerIdentificadorComum.h"
#include "finger/TGrFingerXCtrlBiblioteca.h"
#include "finger/TemplateTexto.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::HostGravador;
using testing::TempFolder;
using testing::waitUntil;
using Ability = TFingerComum::Ability;

// A driver that has exactly the abilities it is given and records every call made through them.
class DriverComHabilidades : public TFingerComum,
                             public ReaderCapture,
                             public ReaderBlink,
                             public ReaderSnapshot,
                             public ReaderTuning,
                             public ReaderVersion,
                             public ReaderCaptureMode,
                             public ReaderEnrolment {
public:
    // The set is fixed at construction; every ability accessor below reads only this set, so what
    // the driver offers never changes while a test runs.
    explicit DriverComHabilidades(std::set<Ability> habilidades) : habilidades_(std::move(habilidades)) {}

    std::string mensagemErro(int) override { return {}; }
    // The entry is created before the plug event is raised, so listeners, and later capturou, find
    // R1 in the reader list.
    void disparaSensorPlugado(TFingerComum&, const std::string& idSensor) override {
        FLstSensoresEscopo.CriaNovo(idSensor);
        levantaSensorPlugado(idSensor);
    }
    // The entry is deleted first, so the unplug event is raised after the reader has left the
    // list.
    void disparaSensorDesplugado(TFingerComum&, const std::string& idSensor) override {
        FLstSensoresEscopo.Deleta(idSensor);
        levantaSensorDesplugado(idSensor);
    }
    void inicializa() override { anota("inicializa"); }

    void IniciarCaptura(const std::string& id, int limiar) override {
        anota("IniciarCaptura " + id + " " + std::to_string(limiar));
    }
    void ParaCaptura(const std::string& id) override { anota("ParaCaptura " + id); }
    void identificaSensor(const std::string& id) override { anota("identificaSensor " + id); }
    void SalvarBMP(const std::string&, const std::string& id) override { anota("SalvarBMP " + id); }
    bool EscreveConfiguracaoIdentificacao(const std::string&, int, int) override { return true; }
    void LerThresholdIdentificacao(const std::string&, int&, int&) override {}
    void Info() override {}
    // Records the call and keeps the mode; operacao answers that one value for any reader id.
    void mudaOperacao(const std::string& id, int operacao) override {
        anota("mudaOperacao " + id + " " + std::to_string(operacao));
        operacaoAtual = operacao;
    }
    int operacao(const std::string&) const override { return operacaoAtual; }
    // The answer is false; the tests compare only the recorded call, which shows whether the
    // module asked.
    bool SetaNumDigitaisCadastro(int num) override {
        anota("SetaNumDigitaisCadastro " + std::to_string(num));
        return false;
    }
    void iniciaCadastro(const std::string& id, const std::string& usuario, int dedo) override {
        anota("iniciaCadastro " + id + " " + usuario + " " + std::to_string(dedo));
    }
    void terminaCadastro(const std::string& id) override { anota("terminaCadastro " + id); }
    // One flag serves every capture, so a test sets it once and each enrolment meets the same
    // answer.
    bool capturaDuplicada(const TSensorEscopo&) const override { return recusaDuplicada; }

    // Each accessor hands out this driver only when its ability was given, and nullptr otherwise;
    // has() agrees with these answers, as the first test checks.
    ReaderCapture* capture() override { return tem(Ability::Capture) ? this : nullptr; }
    ReaderBlink* blink() override { return tem(Ability::Blink) ? this : nullptr; }
    ReaderSnapshot* snapshot() override { return tem(Ability::Snapshot) ? this : nullptr; }
    ReaderTuning* tuning() override { return tem(Ability::Tuning) ? this : nullptr; }
    ReaderVersion* version() override { return tem(Ability::Version) ? this : nullptr; }
    ReaderCaptureMode* captureMode() override { return tem(Ability::CaptureMode) ? this : nullptr; }
    ReaderEnrolment* enrolment() override { return tem(Ability::Enrolment) ? this : nullptr; }

    // A captured finger on a reader, raised as a driver raises it.
    void capturou(const std::string& id, std::uint8_t byte) {
        // Precondition: the reader was plugged through disparaSensorPlugado, because the located
        // entry is used without a check.
        TSensorEscopo& e = *FLstSensoresEscopo.Localiza(id);
        // Only the first byte varies, so fingers raised with different bytes give different
        // templates, for example 11 and 12 in successive cases.
        const std::uint8_t bytes[] = {byte, 2, 3, 4};
        e.Template = TTemplateFinger{};
        e.Template.defineTpt(bytes, sizeof bytes);
        // Raised synchronously on the caller's thread, while the enrolment waits for it on a
        // request thread.
        FOnImagemCapturada(*this, id, 100, e);
    }

    // Returns a copy taken under the lock, so the test can compare it while module threads may
    // still append.
    std::vector<std::string> chamadas() {
        std::lock_guard lock(m_);
        return chamadas_;
    }

    bool recusaDuplicada = false;
    // Atomic because mudaOperacao and operacao may run on different threads; the initial value is
    // 1.
    std::atomic<int> operacaoAtual{1};

private:
    bool tem(Ability a) const { return habilidades_.count(a) > 0; }
    void anota(const std::string& s) {
        std::lock_guard lock(m_);
        chamadas_.push_back(s);
    }

    const std::set<Ability> habilidades_;
    std::mutex m_; // chamadas_: the module calls from request threads and the test thread
    std::vector<std::string> chamadas_;
};

// Builds on the common identifier without any algorithm library, so the module fixture needs no
// library to store and list templates.
class MatcherSemBiblioteca : public TFingerIdentificadorComum {
public:
    explicit MatcherSemBiblioteca(TDM* dm) : TFingerIdentificadorComum(dm) {}
};

// All seven abilities, used both as the questions asked and as the full-ability case.
const std::set<Ability> kTodas = {Ability::Capture, Ability::Blink,       Ability::Snapshot, Ability::Tuning,
                                  Ability::Version, Ability::CaptureMode, Ability::Enrolment};

// Each ability is given alone, and has() must be true for that ability and false for the other
// six.
TEST(DriverAbilities, HasAnswersExactlyForTheAbilitiesADriverOffers) {
    for (const Ability dada : kTodas) {
        DriverComHabilidades driver({dada});
        for (const Ability perguntada : kTodas)
            EXPECT_EQ(driver.has(perguntada), perguntada == dada)
                << static_cast<int>(dada) << " asked " << static_cast<int>(perguntada);
    }
    // A driver with an empty set must answer false to every question.
    DriverComHabilidades nenhuma({});
    for (const Ability a : kTodas)
        EXPECT_FALSE(nenhuma.has(a));
}

// What each make's readers can do, as the module sees it (neither library is needed to ask).
TEST(DriverAbilities, EachMakeOffersWhatItsReadersCanDo) {
    // The drivers are built and queried inside invoke, so the loop must be started first and
    // stopped at the end.
    HeadlessMainLoop loop;
    loop.start();
    const auto abilities = [](TFingerComum& driver) {
        std::set<Ability> tem;
        for (const Ability a : kTodas)
            if (driver.has(a))
                tem.insert(a);
        return tem;
    };
    ASSERT_TRUE(loop.invoke([&] {
        // Null libraries: the answers come from the make alone, since neither library is loaded.
        TFingerFutronic futronic(loop, nullptr, nullptr, false);
        EXPECT_EQ(abilities(futronic), (std::set<Ability>{Ability::Capture, Ability::Blink, Ability::Snapshot,
                                                          Ability::CaptureMode}));
        TFingerGriaule griaule(std::make_shared<TGrFingerXCtrlBiblioteca>(loop, nullptr));
        EXPECT_EQ(abilities(griaule), (std::set<Ability>{Ability::Capture, Ability::Blink, Ability::Snapshot,
                                                         Ability::Tuning, Ability::Version}));
    }));
    loop.stop();
}

class DriverAbilitiesModule : public ::testing::Test {
protected:
    // A fresh store each time, so every enrolment is a new finger.
    void abre(std::set<Ability> habilidades) {
        // The old module goes first, because it still uses the previous store and driver.
        modulo.reset();
        // The counter gives Digitais1.bin, Digitais2.bin and so on, so no earlier enrolment makes
        // a new finger a duplicate.
        dm = std::make_unique<TDM>((pasta / ("Digitais" + std::to_string(++abertos) + ".bin")).string());
        // Cleared so the wait for "COLOQUE O DEDO" sees only this enrolment's prompt.
        host.comandos.clear();
        auto leitor = std::make_unique<DriverComHabilidades>(std::move(habilidades));
        // A raw pointer is kept for the test, while the module takes ownership of the driver.
        driver = leitor.get();
        modulo = std::make_unique<TDMFinger>(host, std::move(leitor),
                                             std::make_unique<MatcherSemBiblioteca>(dm.get()), true);
        // The plug is raised after the module exists, so the module hears it and lists R1.
        driver->disparaSensorPlugado(*driver, "R1");
    }
    // An enrolment on R1 whose finger arrives once the controller asks for it.
    std::string cadastraComDedo(std::uint8_t byte) {
        // Run on its own thread, because cadastraDigital blocks until a finger arrives or the wait
        // times out.
        auto f =
            std::async(std::launch::async, [this] { return modulo->cadastraDigital("R1", "PLC1", "12", 1); });
        EXPECT_TRUE(waitUntil([&] {
            const auto c = host.copia(host.comandos);
            return !c.empty() && c.back().texto == "COLOQUE O DEDO";
        }));
        // The finger is raised only after the prompt, so it reaches an enrolment that is already
        // waiting.
        driver->capturou("R1", byte);
        EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
        return f.get();
    }

    TempFolder pasta{"habilidades"};
    HostGravador host;
    int abertos = 0;
    std::unique_ptr<TDM> dm;
    DriverComHabilidades* driver = nullptr;
    std::unique_ptr<TDMFinger> modulo; // last: goes before the store it uses
};

// What the module asks of a driver at start, on a plug and through a whole enrolment, per set of
// abilities: an ability the driver lacks is simply not used, and the enrolment works the same.
TEST_F(DriverAbilitiesModule, UsesOnlyTheAbilitiesTheDriverHas) {
    // Each case lists the exact calls expected, in order, from start, plug and a successful
    // enrolment together.
    struct Caso {
        const char* nome;
        std::set<Ability> habilidades;
        std::vector<std::string> chamadas;
    } casos[] = {
        {"none", {}, {"inicializa"}},
        {"capture-driven reader with capture modes",
         {Ability::Capture, Ability::CaptureMode, Ability::Blink, Ability::Snapshot},
         {"SetaNumDigitaisCadastro 1", "inicializa", "IniciarCaptura R1 45", "mudaOperacao R1 0",
          "mudaOperacao R1 1"}},
        {"library that enrols by itself", {Ability::Enrolment}, {"inicializa", "iniciaCadastro R1 12 1"}},
        {"every ability",
         kTodas,
         {"SetaNumDigitaisCadastro 1", "inicializa", "IniciarCaptura R1 45", "mudaOperacao R1 0",
          "iniciaCadastro R1 12 1", "mudaOperacao R1 1"}},
    };
    // Incremented before use, so the four cases raise bytes 11, 12, 13 and 14.
    std::uint8_t byte = 10;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A fresh driver per case, so chamadas holds only this case's calls.
        abre(c.habilidades);
        const std::string texto = cadastraComDedo(++byte);
        const TTemplateFinger t = templateDeTexto(texto);
        EXPECT_EQ(t.Usuario, "12");
        EXPECT_EQ(driver->chamadas(), c.chamadas);
    }
}

TEST_F(DriverAbilitiesModule, OnlyALibraryThatEnrolsByItselfIsAskedAboutDuplicates) {
    // With no Enrolment ability the duplicate answer is never asked, so the finger is stored even
    // though recusaDuplicada is set.
    for (const bool enrolment : {false, true}) {
        SCOPED_TRACE(enrolment);
        abre(enrolment ? std::set<Ability>{Ability::Enrolment} : std::set<Ability>{});
        driver->recusaDuplicada = true;
        const std::string resultado = cadastraComDedo(7);
        if (enrolment) {
            EXPECT_EQ(resultado, "DIGITAL JA EXISTE");
            EXPECT_EQ(modulo->FingerIdentificador().qtdDigitais(), 0);
        } else {
            EXPECT_EQ(templateDeTexto(resultado).Usuario, "12");
            EXPECT_EQ(modulo->FingerIdentificador().qtdDigitais(), 1);
        }
    }
}

TEST_F(DriverAbilitiesModule, AnEnrolmentThatTimesOutEndsTheLibrarysEnrolmentAndTheEnrolmentCaptures) {
    abre(kTodas);
    // SEM_PLC shows no prompt, and with no finger raised the enrolment runs until it times out.
    EXPECT_EQ(modulo->cadastraDigital("R1", "SEM_PLC", "7", 2), "TIME OUT");
    const auto c = driver->chamadas();
    // The last three calls show that the library's enrolment was started and then ended, and that
    // the mode was set back to 1.
    const std::vector<std::string> fim(c.end() - 3, c.end());
    EXPECT_EQ(fim,
              (std::vector<std::string>{"iniciaCadastro R1 7 2", "terminaCadastro R1", "mudaOperacao R1 1"}));
}

} // namespace
} // namespace velmar
