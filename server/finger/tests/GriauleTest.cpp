// The second reader make: the control's error texts; the driver over a scripted control (the order of its
// calls, plug edge cases, the message boxes); driver, matcher and module over the simulated control in the
// simulated device world.
#include "FingerTestSupport.h"
#include "HostGravador.h"
#include "MundoSimulado.h"
#include "finger/TDMFinger.h"
#include "finger/TFingerGriaule.h"
#include "finger/TFingerGriauleIdentificadorLocal.h"
#include "finger/TGrFingerXCtrlBiblioteca.h"
#include "finger/TemplateTexto.h"
#include "testing/LogRecorder.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::HostGravador;
using testing::LacoDeTeste;
using testing::MundoSimulado;
using testing::TempFolder;
using testing::waitUntil;

// Tests the second reader make at three levels: the control's error texts, the driver over a
// scripted control, and driver, matcher and module over the simulated control. The scripted
// control records every call as a text and returns codes the test sets, so the tests can check the
// exact order of calls the driver makes. Those tests raise plug, unplug and image events
// themselves by calling the control's handlers on the test's thread. The simulated fixture runs
// control and driver on a loop of its own, so every touch of them goes through laco.roda. Its
// event handlers write into vectors guarded by one mutex, and the test reads copies of them while
// waitUntil waits for events from the simulated world.
TEST(GriauleMensagemErroTest, EveryCodeHasItsTextAndAnyOtherCodeTheGenericOne) {
    HeadlessMainLoop laco; // never run: no event is wanted here
    // mensagemErro is checked without inicializa and without a library, so the lookup needs
    // neither a running loop nor an initialised control.
    TFingerGriaule driver(std::make_shared<TGrFingerXCtrlBiblioteca>(laco, nullptr));
    // Each listed code gives its own text with "(Erro:code)" appended. 7, 0, -3, -210 and -100 sit
    // next to or between the listed ranges and must get the generic "Erro:(code)" form.
    const std::map<int, std::string> esperado = {
        {-209, "The sensor raise an error. (Erro:-209)"},
        {-208, "The file type is invalid. (Erro:-208)"},
        {-207, "The filename is invalid. (Erro:-207)"},
        {-206, "The File have a unknown extension. (Erro:-206)"},
        {-205, "The sensor is not capturing. (Erro:-205)"},
        {-204, "The idSensor is invalid. (Erro:-204)"},
        {-203, "Error while stop capturing from sensor. (Erro:-203)"},
        {-202, "Erro capturando imagem do sensor. (Erro:-202)"},
        {-201, "Erro conectando ao sensor. (Erro:-201)"},
        {-112, "The Context does not exist. (Erro:-112)"},
        {-111, "The Context could not be created. (Erro:-111)"},
        {-110, "Imagem com a resolução inválida.  (Erro:-110)"},
        {-109, "Imagem com o tamanho inválido. (Erro:-109)"},
        {-108, "Erro ao extrair template. (Erro:-108)"},
        {-107, "This function cannot be called at this time. (Erro:-107)"},
        {-8, "Parametros incorretos. (Erro:-8)"},
        {-7, "Erro ao alocar memoria para criar contexto. (Erro:-7)"},
        {-6, "Erro ao criar objeto GDI.  (Erro:-6)"},
        {-5, "Parametro com valor nulo. (Erro:-5)"},
        {-2, "Dll Finger não está inicializada. (Erro:-2)"},
        {-1, "Falha ao inicializar Finger. (Erro:-1)"},
        {7, "Erro:(7)"},
        {0, "Erro:(0)"},
        {-3, "Erro:(-3)"},
        {-210, "Erro:(-210)"},
        {-100, "Erro:(-100)"},
    };
    // Streaming the code makes a failed comparison name the code it was checking.
    for (const auto& [codigo, texto] : esperado)
        EXPECT_EQ(driver.mensagemErro(codigo), texto) << codigo;
}

// A control that answers as told and writes down every call, for the order of the driver's calls.
class ControleRoteiro : public TGrFingerXCtrl {
public:
    // Both initialisations return codes the test sets, so either one, or both, can be made to
    // fail.
    int Initialize() override { return anota("Initialize", rcInitialize); }
    int CapInitialize() override { return anota("CapInitialize", rcCapInitialize); }
    int Finalize() override { return anota("Finalize", 0); }
    int CapFinalize() override { return anota("CapFinalize", 0); }
    // An id is taken from proximoContexto only on success. A failure leaves contextId untouched
    // and the counter as it was, so after A gets 7 and B fails, B's retry gets 8.
    int CreateContext(int& contextId) override {
        if (rcCreateContext == 0)
            contextId = proximoContexto++;
        return anota("CreateContext", rcCreateContext);
    }
    // The context id is part of the recorded text, so a test can tell which reader's context was
    // destroyed.
    int DestroyContext(int contextId) override {
        return anota("DestroyContext " + std::to_string(contextId), 0);
    }
    // All three arguments are recorded. For example, "SetIdentifyParameters 45 180 7" means
    // threshold 45, rotation 180 and context 7.
    int SetIdentifyParameters(int limiar, int rotacao, int contexto) override {
        return anota("SetIdentifyParameters " + std::to_string(limiar) + " " + std::to_string(rotacao) + " " +
                         std::to_string(contexto),
                     0);
    }
    // The output parameters are left as the caller set them; only the call is recorded.
    int GetIdentifyParameters(int&, int&, int) override { return anota("GetIdentifyParameters", 0); }
    int CapStartCapture(const std::string& id) override { return anota("CapStartCapture " + id, 0); }
    int CapStopCapture(const std::string& id) override { return anota("CapStopCapture " + id, 0); }
    // Every extraction through this control fails with the extraction error, and the attempt still
    // shows in chamadas.
    int Extract(const std::vector<std::uint8_t>&, int, int, int, std::uint8_t*, int&, int) override {
        return anota("Extract", GRX_ERRO_EXTRAIR);
    }
    int IdentifyPrepare(std::span<const std::uint8_t>, int) override { return anota("IdentifyPrepare", 0); }
    int Identify(std::span<const std::uint8_t>, int&, int) override { return anota("Identify", 0); }
    int Verify(std::span<const std::uint8_t>, std::span<const std::uint8_t>, int&, int) override {
        return anota("Verify", 0);
    }
    int BiometricDisplay(std::span<const std::uint8_t>, const std::vector<std::uint8_t>&, int, int, int,
                         TBitmap32&, int) override {
        return anota("BiometricDisplay", 0);
    }
    int CapRawImageToHandle(const std::vector<std::uint8_t>&, int, int, TBitmap32&) override {
        return anota("CapRawImageToHandle", 0);
    }
    int CapSaveRawImageToFile(const std::vector<std::uint8_t>&, int, int, const std::string&, int) override {
        return anota("CapSaveRawImageToFile", 0);
    }
    // The version 3.14 reported here is what Info turns into the box text "Versão = 3.14.".
    int GetGrFingerVersion(std::uint8_t& major, std::uint8_t& minor) override {
        major = 3;
        minor = 14;
        return anota("GetGrFingerVersion", 0);
    }

    // Public so that tests can read and clear the call list between steps and set the return codes
    // before a call.
    std::vector<std::string> chamadas;
    int rcInitialize = 0, rcCapInitialize = 0, rcCreateContext = 0;
    // The first context handed out is 7, and each success adds one.
    int proximoContexto = 7;

private:
    // Records the call and passes the code through, so each override stays one expression.
    int anota(std::string chamada, int rc) {
        chamadas.push_back(std::move(chamada));
        return rc;
    }
};

// The driver over the scripted control, with every event it raises written down. Runs on the test's
// thread, which plays the main loop: the control's events are raised by calling its handlers.
class GriauleRoteiroTest : public ::testing::Test {
protected:
    GriauleRoteiroTest() {
        // Each handler turns its event into one text, such as "plug A 7" for reader A with context
        // 7, so a whole run can be compared as one list.
        driver.FOnSensorPlug = [this](TFingerComum&, TSensorEscopo& s) {
            eventos.push_back("plug " + s.IdSensor + " " + std::to_string(s.context));
        };
        driver.FOnSensorUnPlug = [this](TFingerComum&, const std::string& id) {
            eventos.push_back("unplug " + id);
        };
        driver.FOnImagemCapturada = [this](TFingerComum&, const std::string& id, int q, TSensorEscopo&) {
            eventos.push_back("imagem " + id + " " + std::to_string(q));
        };
        driver.fOnMsg = [this](TFingerComum&, const std::string& id, const std::string& msg) {
            eventos.push_back("msg " + id + ": " + msg);
        };
    }

    // Declared before driver, so the control and caixas exist when the driver's initialiser uses
    // them.
    std::shared_ptr<ControleRoteiro> controle = std::make_shared<ControleRoteiro>();
    std::vector<std::string> caixas;
    // The second argument receives the message-box texts, which this fixture keeps in caixas
    // instead of showing them.
    TFingerGriaule driver{controle, [this](const std::string& t) { caixas.push_back(t); }};
    std::vector<std::string> eventos;
};

TEST_F(GriauleRoteiroTest, BothInitialisationsAreTriedAndEachFailureShownInABox) {
    // Both codes fail, to show that a failed Initialize does not stop CapInitialize from being
    // tried.
    controle->rcInitialize = -1;
    controle->rcCapInitialize = -2;
    driver.inicializa();
    EXPECT_EQ(controle->chamadas, (std::vector<std::string>{"Initialize", "CapInitialize"}));
    EXPECT_EQ(caixas, (std::vector<std::string>{"Erro FGrFingerXCtrl.Initialize cod: -1",
                                                "Erro FGrFingerXCtrl.CapInitialize cod: -2"}));
    // Info still reads the version from the control after both initialisations failed.
    driver.Info();
    EXPECT_EQ(caixas.back(), "Versão = 3.14.");
}

TEST(GriauleSemBibliotecaTest, WithoutTheLibraryBothErrorsBecomeLogLinesWhenNoBoxIsShown) {
    // Captures the log lines written while it lives, for comparison after the driver is gone.
    testing::LogRecorder log;
    HeadlessMainLoop laco; // never run: no event is wanted here
    {
        // No box callback is given, so the error texts go to the log. Without a library the
        // control answers -1 and -2. The inner scope ends the driver before the check, so these
        // two lines are all that initialisation and destruction log.
        TFingerGriaule driver(std::make_shared<TGrFingerXCtrlBiblioteca>(laco, nullptr));
        driver.inicializa();
    }
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Erro FGrFingerXCtrl.Initialize cod: -1",
                                                     "Erro FGrFingerXCtrl.CapInitialize cod: -2"}));
}

TEST_F(GriauleRoteiroTest, PlugEdgeCases) {
    // Ids named file in any letter case are not taken as readers, so no entry and no context are
    // made.
    for (const char* arquivo : {"File", "FILE", "file"})
        controle->OnSensorPlug(arquivo);
    EXPECT_EQ(driver.LstSensoresEscopo().Count(), 0);
    // An unplug for an unknown id still raises the unplug event, which is the single event
    // expected so far.
    controle->OnSensorUnplug("NAOHA");
    EXPECT_EQ(eventos, std::vector<std::string>{"unplug NAOHA"})
        << "an unknown id is still announced as gone";
    // With no reader listed, starting capture on the first reader makes no call at all.
    driver.IniciarCaptura("", 45);
    // An image for an unlisted reader is dropped: no extraction call and no image event.
    controle->OnImageAcquired("NAOHA", 2, 2, std::vector<std::uint8_t>(4, 9), 500);
    EXPECT_TRUE(controle->chamadas.empty()) << "no context, no capture start, no extraction";
    EXPECT_EQ(eventos.size(), 1u);

    // A gets context 7 and B gets 8. Their CreateContext calls are cleared right after, so only
    // the capture start is compared.
    controle->OnSensorPlug("A");
    controle->OnSensorPlug("B");
    controle->chamadas.clear();
    driver.IniciarCaptura("", 45);
    // The empty id picks A, the first listed reader, with threshold 45, rotation 180 and A's
    // context 7.
    EXPECT_EQ(controle->chamadas,
              (std::vector<std::string>{"SetIdentifyParameters 45 180 7", "CapStartCapture A"}))
        << "an empty id means the first reader";
    controle->chamadas.clear();
    // Lower-case "a" removes reader A, so ids are matched without regard to case, and A's context
    // 7 is destroyed.
    controle->OnSensorUnplug("a");
    EXPECT_EQ(controle->chamadas, std::vector<std::string>{"DestroyContext 7"});
    EXPECT_EQ(driver.LstSensoresEscopo().ids(), std::vector<std::string>{"B"});
}

// A plug event for a listed reader re-announces it with the context it has; a reader whose context cannot
// be made is not kept and the operator is told; its next plug event tries again.
TEST_F(GriauleRoteiroTest, RepeatedPlugAndAContextThatCannotBeMade) {
    controle->OnSensorPlug("A");
    // A second plug of a listed reader re-announces it but creates no second context.
    controle->OnSensorPlug("A");
    EXPECT_EQ(eventos, (std::vector<std::string>{"plug A 7", "plug A 7"}));
    EXPECT_EQ(std::count(controle->chamadas.begin(), controle->chamadas.end(), "CreateContext"), 1);
    EXPECT_EQ(driver.LstSensoresEscopo().Count(), 1);

    eventos.clear();
    // This code is the one whose text is "The Context could not be created. (Erro:-111)".
    controle->rcCreateContext = GRX_CONTEXTO_NAO_CRIADO;
    controle->OnSensorPlug("B");
    // The failure reaches the operator through fOnMsg with the error text, not as a plug event or
    // a box.
    EXPECT_EQ(eventos, std::vector<std::string>{"msg B: The Context could not be created. (Erro:-111)"});
    EXPECT_EQ(driver.LstSensoresEscopo().Localiza("B"), nullptr);

    eventos.clear();
    controle->rcCreateContext = 0;
    // B's retry succeeds with context 8, the id its failed attempt did not use.
    controle->OnSensorPlug("B");
    EXPECT_EQ(eventos, std::vector<std::string>{"plug B 8"});
}

TEST_F(GriauleRoteiroTest, AReaderShowsItselfByThreeStopsAndStartsAndEndsStopped) {
    controle->OnSensorPlug("A");
    controle->chamadas.clear();
    const auto inicio = std::chrono::steady_clock::now();
    // Blinks the reader three times with a pause of at least kPiscaMs each; only this lower bound
    // on time is checked.
    driver.identificaSensor("A");
    EXPECT_GE(std::chrono::steady_clock::now() - inicio,
              3 * std::chrono::milliseconds(TFingerGriaule::kPiscaMs));
    std::vector<std::string> esperado;
    for (int i = 0; i < 3; ++i)
        esperado.insert(esperado.end(),
                        {"CapStopCapture A", "SetIdentifyParameters 45 180 7", "CapStartCapture A"});
    // The last stop leaves the reader no longer capturing.
    esperado.push_back("CapStopCapture A");
    EXPECT_EQ(controle->chamadas, esperado);
}

TEST(GriauleDestruicaoTest, TheDriverEndsCaptureThenTheControl) {
    auto controle = std::make_shared<ControleRoteiro>();
    { TFingerGriaule driver(controle); }
    EXPECT_EQ(controle->chamadas, (std::vector<std::string>{"CapFinalize", "Finalize"}));
}

// A view that keeps the last picture painted into it.
class ImagemGravada : public TImage {
public:
    // The second argument is ignored. Each paint keeps the picture and counts, so a test can check
    // both which view was painted and how often.
    void pinta(const TBitmap32& quadro, const std::string&) override {
        ultimo = quadro;
        ++pinturas;
    }
    TBitmap32 ultimo;
    int pinturas = 0;
};

// The driver over the simulated control, on a main loop of its own; readers plugged into the simulated
// world, fingers placed on them.
class GriauleSimuladoTest : public ::testing::Test {
protected:
    // One image event: the reader id, the quality the event carried, and the size of the reader's
    // template at that moment.
    struct Captura {
        std::string id;
        int qualidade;
        int tamanho;
    };

    void SetUp() override {
        std::string erro;
        // The simulated control library is loaded as the program would load the real one. A failed
        // load stops the test here with its error text.
        biblioteca = BibliotecaControle::carrega(SIM_CONTROLE, &erro);
        ASSERT_TRUE(biblioteca) << erro;
    }
    void TearDown() override {
        // Driver and control are released on the loop's thread, driver first, before the loop
        // itself is destroyed.
        laco.roda([&] {
            driver.reset();
            controle.reset();
        });
    }
    void abre() {
        // Control and driver are created on the loop's thread, where their events later run.
        // Handlers are set before inicializa, so events that follow initialisation find them in
        // place.
        laco.roda([&] {
            controle = std::make_shared<TGrFingerXCtrlBiblioteca>(laco.loop(), biblioteca);
            driver = std::make_unique<TFingerGriaule>(controle,
                                                      [this](const std::string& t) { anota(caixas, t); });
            driver->FOnSensorPlug = [this](TFingerComum&, TSensorEscopo& s) { anota(plugados, s.IdSensor); };
            driver->FOnSensorUnPlug = [this](TFingerComum&, const std::string& id) {
                anota(desplugados, id);
            };
            driver->FOnImagemCapturada = [this](TFingerComum&, const std::string& id, int q,
                                                TSensorEscopo& s) {
                std::lock_guard lock(m);
                capturas.push_back({id, q, s.Template.tamanho()});
            };
            driver->fOnMsg = [this](TFingerComum&, const std::string& id, const std::string& msg) {
                anota(mensagens, id + ": " + msg);
            };
            driver->inicializa();
        });
    }
    // Handlers run on the loop's thread while the test reads from its own, so every write to the
    // shared vectors takes m.
    void anota(std::vector<std::string>& v, const std::string& s) {
        std::lock_guard lock(m);
        v.push_back(s);
    }
    // Returns a copy made under the lock, so the test works on a snapshot that later events cannot
    // change.
    template <typename T>
    T copia(const T& v) {
        std::lock_guard lock(m);
        return v;
    }
    // Plugs a reader of this make and waits until the driver announced it.
    int plugaEEspera(const std::string& serial) {
        // n is the world's slot number for the reader, used later to place fingers or unplug.
        const int n = mundo.plugaGriaule(serial);
        EXPECT_GE(n, 0);
        EXPECT_TRUE(waitUntil([&] {
            const auto p = copia(plugados);
            return std::find(p.begin(), p.end(), serial) != p.end();
        })) << serial
            << " never announced";
        return n;
    }
    // Places a finger and waits for the capture it gives.
    Captura capturaDedo(int n, const std::string& dedo, unsigned qualidade = 100) {
        // The count taken before the finger is placed tells a new capture apart from older ones.
        // On timeout an empty Captura is returned, so the test goes on after the recorded failure.
        const std::size_t antes = copia(capturas).size();
        EXPECT_TRUE(mundo.colocaDedo(n, dedo, qualidade));
        EXPECT_TRUE(waitUntil([&] { return copia(capturas).size() > antes; })) << dedo << " never captured";
        const auto c = copia(capturas);
        return c.size() > antes ? c.back() : Captura{};
    }
    std::uint32_t contextoDe(const std::string& id) {
        std::uint32_t c = 0;
        laco.roda([&] {
            // Read on the loop's thread. An unknown reader leaves 0, which a real context never
            // has in these tests.
            if (auto* e = driver->LstSensoresEscopo().Localiza(id))
                c = e->context;
        });
        return c;
    }

    // Declared first, so the simulated world is destroyed last, after loop, library, control and
    // driver.
    MundoSimulado mundo;
    LacoDeTeste laco;
    std::shared_ptr<BibliotecaControle> biblioteca;
    std::shared_ptr<TGrFingerXCtrlBiblioteca> controle;
    std::unique_ptr<TFingerGriaule> driver;
    std::mutex m;
    std::vector<std::string> caixas, plugados, desplugados, mensagens;
    std::vector<Captura> capturas;
};

TEST_F(GriauleSimuladoTest, EachReaderOfTheMakeGetsAContextFromPlugToUnplug) {
    abre();
    EXPECT_TRUE(copia(caixas).empty());
    // A reader of the other make, which is served by the scanner library, so this driver must not
    // announce it.
    mundo.pluga("FUTRON01"); // the other make: the scanner library's, not the control's
    const int n1 = plugaEEspera("GRIAUL01");
    const int n2 = plugaEEspera("GRIAUL02");
    std::uint8_t status[FTR_SCAN_INTERFACES];
    // The scanner library's interface table must show the control's second reader's slot as empty.
    ASSERT_TRUE(mundo.scanner->f().ftrScanGetInterfaces(status));
    EXPECT_EQ(status[n2], FTR_SCAN_INTERFACE_VAZIA)
        << "the scanner library does not see the control's readers";
    // Proves that nothing more comes (a short, bounded look): the two readers above were awaited.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(copia(plugados), (std::vector<std::string>{"GRIAUL01", "GRIAUL02"})) << "no FILE, no FUTRON01";
    // Each announced reader has a non-zero context of its own.
    const std::uint32_t c1 = contextoDe("GRIAUL01"), c2 = contextoDe("GRIAUL02");
    EXPECT_NE(c1, 0u);
    EXPECT_NE(c2, 0u);
    EXPECT_NE(c1, c2);

    ASSERT_TRUE(mundo.despluga(n1));
    ASSERT_TRUE(waitUntil([&] { return !copia(desplugados).empty(); }));
    EXPECT_EQ(copia(desplugados), std::vector<std::string>{"GRIAUL01"});
    int limiar = -1, rotacao = -1;
    laco.roda([&] {
        EXPECT_EQ(driver->LstSensoresEscopo().ids(), std::vector<std::string>{"GRIAUL02"});
        // After unplug the control no longer knows c1, so its context was destroyed with the
        // reader while c2 still works.
        EXPECT_EQ(controle->GetIdentifyParameters(limiar, rotacao, static_cast<int>(c1)),
                  GRX_CONTEXTO_INEXISTENTE)
            << "the context went with its reader";
        EXPECT_EQ(controle->GetIdentifyParameters(limiar, rotacao, static_cast<int>(c2)), GRX_OK);
    });
}

TEST_F(GriauleSimuladoTest, ThresholdAndRotationAreWrittenAndReadBackPerReader) {
    abre();
    plugaEEspera("GRIAUL01");
    plugaEEspera("GRIAUL02");
    struct Lido {
        int limiar = -1, rotacao = -1;
        bool operator==(const Lido&) const = default;
    };
    // Values start at -1, so an unknown reader shows up as values the call never wrote.
    const auto le = [&](const std::string& id) {
        Lido l;
        laco.roda([&] { driver->LerThresholdIdentificacao(id, l.limiar, l.rotacao); });
        return l;
    };
    const auto escreve = [&](const std::string& id, int limiar, int rotacao) {
        bool ok = false;
        laco.roda([&] { ok = driver->EscreveConfiguracaoIdentificacao(id, limiar, rotacao); });
        return ok;
    };
    // Starting capture writes threshold 45 and rotation 180, the first values read back.
    laco.roda([&] { driver->IniciarCaptura("GRIAUL01", 45); });
    EXPECT_EQ(le("GRIAUL01"), (Lido{45, 180}));
    EXPECT_TRUE(escreve("GRIAUL01", 60, 90));
    EXPECT_EQ(le("GRIAUL01"), (Lido{60, 90}));
    EXPECT_NE(le("GRIAUL02"), (Lido{60, 90})) << "each reader has its own context";
    // A refused write returns false and leaves the earlier 60 and 90 in place.
    EXPECT_FALSE(escreve("GRIAUL01", 60, 200)) << "the control refuses a rotation over 180";
    EXPECT_EQ(le("GRIAUL01"), (Lido{60, 90}));
    // An unknown reader is refused before anything reaches the control.
    EXPECT_FALSE(escreve("NAOHA000", 50, 50));
    EXPECT_EQ(le("NAOHA000"), (Lido{-1, -1})) << "an unknown reader leaves both values alone";
}

TEST_F(GriauleSimuladoTest, CapturesAreExtractedAndAFailedExtractionIsToldWithItsText) {
    abre();
    const int n = plugaEEspera("GRIAUL01");
    // Capture not started: the finger waits on the sensor.
    ASSERT_TRUE(mundo.colocaDedo(n, "ana-polegar", 100));
    std::this_thread::sleep_for(150ms); // a short look for a capture that must not come
    EXPECT_TRUE(copia(capturas).empty());
    EXPECT_TRUE(mundo.estado(n).dedoColocado);

    // Starting capture picks up the finger already lying on the sensor and gives exactly one
    // capture.
    laco.roda([&] { driver->IniciarCaptura("GRIAUL01", 45); });
    ASSERT_TRUE(waitUntil([&] { return copia(capturas).size() == 1; }));
    const Captura boa = copia(capturas).front();
    EXPECT_EQ(boa.id, "GRIAUL01");
    EXPECT_EQ(boa.qualidade, 100);
    EXPECT_GT(boa.tamanho, 0);
    laco.roda([&] {
        // The driver keeps each reader's last raw image, with size and resolution, in its list
        // entry.
        const TRawImage& raw = driver->LstSensoresEscopo().Localiza("GRIAUL01")->raw;
        EXPECT_EQ(raw.width, VELMAR_SIM_SCANNER_LARGURA);
        EXPECT_EQ(raw.Height, VELMAR_SIM_SCANNER_ALTURA);
        EXPECT_EQ(raw.Res, 500);
        EXPECT_EQ(raw.img, mundo.ultimoQuadro(n))
            << "the image the simulator shows as the reader's last frame";
    });

    // Quality 5 makes extraction fail. The event then carries the error code in place of a
    // quality, and the reader's template is emptied.
    const Captura fraca = capturaDedo(n, "ana-polegar", 5);
    EXPECT_EQ(fraca.qualidade, GRX_ERRO_EXTRAIR);
    EXPECT_EQ(fraca.tamanho, 0) << "the template of the earlier capture is gone";
    // The failed extraction is told once, through fOnMsg, with the error text for -108.
    EXPECT_EQ(copia(mensagens), std::vector<std::string>{"GRIAUL01: Erro ao extrair template. (Erro:-108)"});
}

TEST_F(GriauleSimuladoTest, IdentificationAndVerificationThroughTheControl) {
    TempFolder pasta{"finger"};
    TDM dm((pasta / "Digitais.bin").string());
    abre();
    const int n = plugaEEspera("GRIAUL01");
    laco.roda([&] { driver->IniciarCaptura("GRIAUL01", 45); });
    std::unique_ptr<TFingerGriauleIdentificadorLocal> matcher;
    // The matcher uses the same control as the driver and keeps its templates in the store dm. It
    // is created on the loop like the driver.
    laco.roda([&] { matcher = std::make_unique<TFingerGriauleIdentificadorLocal>(controle, &dm); });
    const auto entrada = [&]() -> TSensorEscopo& {
        return *driver->LstSensoresEscopo().Localiza("GRIAUL01");
    };
    // Enrols a copy of the reader's current template with a user, a finger index and rigidity 33
    // set on it.
    const auto cadastra = [&](const std::string& dedo, const std::string& usuario, int indice) {
        capturaDedo(n, dedo);
        laco.roda([&] {
            TTemplateFinger t = entrada().Template;
            t.Usuario = usuario;
            t.IndiceDedo = indice;
            t.Rigidez = 33;
            matcher->CadastrarDigital(t);
        });
    };
    struct Resultado {
        bool achou = false;
        std::string usuario;
        int indice = -1;
        int rigidez = -1;
    };
    // On a match, identificar writes the enrolled user, finger and rigidity into the reader's
    // template, which is read back here.
    const auto identifica = [&](const std::string& dedo) {
        capturaDedo(n, dedo);
        Resultado r;
        laco.roda([&] {
            r.achou = matcher->identificar(entrada());
            r.usuario = entrada().Template.Usuario;
            r.indice = entrada().Template.IndiceDedo;
            r.rigidez = entrada().Template.Rigidez;
        });
        return r;
    };

    EXPECT_FALSE(identifica("ana-polegar").achou) << "nothing enrolled yet";
    cadastra("ana-polegar", "1", 4);
    cadastra("bia-indicador", "2", 1);
    cadastra("ana-polegar", "3", 1); // the same finger later for another user: the earlier one wins

    // The first enrolment of this finger, user 1 with index 4, wins over user 3. Rigidity 33 also
    // comes back from the store.
    Resultado r = identifica("ana-polegar");
    EXPECT_TRUE(r.achou);
    EXPECT_EQ(r.usuario, "1");
    EXPECT_EQ(r.indice, 4);
    EXPECT_EQ(r.rigidez, 33);
    EXPECT_EQ(identifica("bia-indicador").usuario, "2");
    r = identifica("carla-minimo");
    // A finger never enrolled matches nobody and leaves the user empty.
    EXPECT_FALSE(r.achou);
    EXPECT_EQ(r.usuario, "");

    capturaDedo(n, "bia-indicador");
    laco.roda([&] {
        // Autenticar checks the capture against the named user only, so user 1 is refused for user
        // 2's finger.
        EXPECT_TRUE(matcher->Autenticar("2", entrada()));
        EXPECT_FALSE(matcher->Autenticar("1", entrada()));
        EXPECT_TRUE(matcher->identificar(entrada()));
        // A capture without bytes: nobody, even right after an identified one.
        entrada().Template.limpaTpt();
        EXPECT_FALSE(matcher->identificar(entrada()));
        EXPECT_EQ(entrada().Template.Usuario, "");
        EXPECT_FALSE(matcher->Autenticar("2", entrada()));
    });

    // Deleting user 1's finger 4 leaves user 3's copy of the same finger as the match.
    laco.roda([&] { matcher->ExcluirUmaDigital("1", 4); });
    EXPECT_EQ(identifica("ana-polegar").usuario, "3") << "a deleted finger is no longer matched";
    // Released on the loop's thread, where it was made.
    laco.roda([&] { matcher.reset(); });
}

TEST_F(GriauleSimuladoTest, ImagesArePaintedOnlyIntoRelatedViewsWithOrWithoutTheDetails) {
    abre();
    const int n = plugaEEspera("GRIAUL01");
    ImagemGravada relacionada, outra;
    laco.roda([&] {
        driver->RelacionaImage(relacionada, "GRIAUL01");
        // GRIAUL99 is not plugged, so this view must never be painted.
        driver->RelacionaImage(outra, "GRIAUL99");
        driver->IniciarCaptura("GRIAUL01", 45);
    });
    capturaDedo(n, "ana-polegar");
    // Pure red pixels are taken as the sign that the biometric details were drawn over the image.
    const auto vermelhos = [](const TBitmap32& b) {
        return std::count(b.pixels.begin(), b.pixels.end(), 0xFF0000u);
    };
    laco.roda([&] {
        EXPECT_EQ(outra.pinturas, 0);
        ASSERT_EQ(relacionada.pinturas, 1);
        EXPECT_EQ(relacionada.ultimo.largura, VELMAR_SIM_SCANNER_LARGURA);
        EXPECT_GT(vermelhos(relacionada.ultimo), 0) << "the biometric details are drawn";
        // With details off, the next paint must be the plain grey image.
        driver->FExibirInfoBiometricas = false;
    });
    capturaDedo(n, "ana-polegar");
    laco.roda([&] {
        ASSERT_EQ(relacionada.pinturas, 2);
        const TRawImage& raw = driver->LstSensoresEscopo().Localiza("GRIAUL01")->raw;
        // The painted picture must equal the reader's raw image turned to grey pixels, with
        // nothing drawn on it.
        EXPECT_EQ(relacionada.ultimo, TBitmap32::deCinza(raw.img.data(), raw.width, raw.Height))
            << "the plain image";
        driver->DesrelacionaImage(relacionada, "GRIAUL01");
        driver->DesrelacionaImage(outra, "GRIAUL99");
    });
}

TEST_F(GriauleSimuladoTest, TheLastImageIsSavedAsABitmapFile) {
    TempFolder pasta{"finger"};
    abre();
    const int n = plugaEEspera("GRIAUL01");
    plugaEEspera("GRIAUL02");
    laco.roda([&] {
        driver->IniciarCaptura("GRIAUL01", 45);
        driver->Info();
    });
    capturaDedo(n, "ana-polegar");
    laco.roda([&] {
        // An empty id means the first reader, GRIAUL01, which has the captured image.
        driver->SalvarBMP((pasta / "primeiro.bmp").string(), "");
        // GRIAUL02 has no image, so no file is written and, as the message check shows, no message
        // is raised.
        driver->SalvarBMP((pasta / "sem-imagem.bmp").string(), "GRIAUL02");
        // A path inside a folder that does not exist gives the control's invalid-filename error as
        // a message.
        driver->SalvarBMP((pasta / "nao/existe.bmp").string(), "GRIAUL01");
    });
    std::ifstream f((pasta / "primeiro.bmp").string(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // A 54-byte header followed by 3 bytes for each pixel of the simulated scanner's image.
    EXPECT_EQ(bytes.size(), 54u + 3u * VELMAR_SIM_SCANNER_LARGURA * VELMAR_SIM_SCANNER_ALTURA);
    EXPECT_FALSE(std::filesystem::exists((pasta / "sem-imagem.bmp").string())) << "a reader without an image";
    EXPECT_EQ(copia(mensagens), std::vector<std::string>{"GRIAUL01: The filename is invalid. (Erro:-207)"});
    // The simulated control reports version 4.2. This is the only box raised, so none of the
    // failed saves used a box.
    EXPECT_EQ(copia(caixas), std::vector<std::string>{"Versão = 4.2."});
}

// The module with this make: enrolment, identification forwarded as input, deletion.
TEST_F(GriauleSimuladoTest, TheModuleEnrolsIdentifiesAndDeletesWithThisMake) {
    TempFolder pasta{"finger"};
    TDM dm((pasta / "Digitais.bin").string());
    HostGravador host;
    std::unique_ptr<TDMFinger> modulo;
    // The module is built on the loop with the simulated control library, no box callback, and the
    // store dm.
    laco.roda([&] { modulo = TDMFinger::criaGriaule(host, laco.loop(), biblioteca, nullptr, &dm); });
    const int n = mundo.plugaGriaule("GRIAUL01");
    // The host's reader list shows GRIAUL01 once the plug has gone through the module.
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.lista) == std::vector<std::string>{"GRIAUL01"}; }));
    EXPECT_EQ(modulo->numeroSeriePadrao(), "GRIAUL01");

    // Enrolment blocks until a finger is captured, so it runs on another thread while the test
    // places the finger.
    auto cadastro = std::async(std::launch::async, [&] { return modulo->cadastraDigital("", "", "12", 1); });
    // The finger is placed only after the module asks for it, so the capture belongs to the
    // enrolment.
    ASSERT_TRUE(waitUntil([&] {
        const auto c = host.copia(host.comandos);
        return !c.empty() && c.back().texto == "COLOQUE O DEDO";
    }));
    mundo.colocaDedo(n, "ana-polegar", 100);
    ASSERT_EQ(cadastro.wait_for(5s), std::future_status::ready);
    // The answer is the enrolled template as text, decoded back to check user "12", finger 1 and a
    // non-empty template.
    const TTemplateFinger t = templateDeTexto(cadastro.get());
    EXPECT_EQ(t.Usuario, "12");
    EXPECT_EQ(t.IndiceDedo, 1);
    EXPECT_GT(t.tamanho(), 0);
    EXPECT_EQ(host.copia(host.comandos).back().texto, "CADASTRAMENTO OK");
    // The capture used for enrolment is not forwarded as input.
    EXPECT_TRUE(host.copia(host.encaminhados).empty());

    mundo.colocaDedo(n, "ana-polegar", 100);
    ASSERT_TRUE(waitUntil([&] { return !host.copia(host.encaminhados).empty(); }));
    // A later capture of the enrolled finger is identified and forwarded as user, reader and
    // "finger" joined by bars.
    EXPECT_EQ(host.copia(host.encaminhados), std::vector<std::string>{"12|GRIAUL01|finger"});

    EXPECT_EQ(modulo->excluiTodasDigitais("12"), "OK");
    // The world's capture count shows that the next finger was really captured, even though
    // nothing is forwarded.
    const unsigned antes = mundo.estado(n).capturas;
    mundo.colocaDedo(n, "ana-polegar", 100);
    ASSERT_TRUE(waitUntil([&] { return mundo.estado(n).capturas > antes; }));
    std::this_thread::sleep_for(200ms); // a short look for a forward that must not come
    EXPECT_EQ(host.copia(host.encaminhados).size(), 1u) << "a deleted finger forwards nothing";

    mundo.despluga(n);
    ASSERT_TRUE(waitUntil([&] { return host.copia(host.lista).empty(); }));
    // The central is told the reader came online and then went offline, in that order.
    EXPECT_EQ(host.copia(host.central), (std::vector<std::string>{"online GRIAUL01", "offline GRIAUL01"}));
    laco.roda([&] { modulo.reset(); });
}

TEST_F(GriauleSimuladoTest, WithoutTheControlLibraryTheModuleAnswersUnknownError) {
    TempFolder pasta{"finger"};
    TDM dm((pasta / "Digitais.bin").string());
    HostGravador host;
    std::vector<std::string> caixasModulo;
    std::unique_ptr<TDMFinger> modulo;
    laco.roda([&] {
        // A null library makes both initialisations fail, and their texts go to the box callback
        // given here.
        modulo = TDMFinger::criaGriaule(
            host, laco.loop(), nullptr, [&](const std::string& t) { caixasModulo.push_back(t); }, &dm);
    });
    EXPECT_EQ(caixasModulo, (std::vector<std::string>{"Erro FGrFingerXCtrl.Initialize cod: -1",
                                                      "Erro FGrFingerXCtrl.CapInitialize cod: -2"}));
    // With no working control, enrolment and deletion both answer "ERRO DESCONHECIDO".
    EXPECT_EQ(modulo->cadastraDigital("", "", "12", 1), "ERRO DESCONHECIDO");
    EXPECT_EQ(modulo->excluiDigital("12", 1), "ERRO DESCONHECIDO");
    laco.roda([&] { modulo.reset(); });
}

} // namespace
} // namespace velmar
