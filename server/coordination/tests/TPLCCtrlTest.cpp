/*
 * Drives the TPLCCtrl coordinator against simulated HID controllers, a scripted processing page, a
 * temporary configuration and a log recorder, then checks what comes out: relay pulses and display
 * text on the simulator, log lines, event records read back from the cache, and the offline list.
 * The fixture builds a USB controller on a headless main loop and the coordinator over it. plug()
 * registers a TVelmar the same way the main window does. Small doubles record what the coordinator
 * tells the central link, main window, finger module, central forwarder and event publisher.
 * Several tests destroy the coordinator so its forwarding work has finished before they read the
 * records.
 */
#include "coordination/TPLCCtrl.h"

#include "TempConfig.h"
#include "base/HeadlessMainLoop.h"
#include "device/TControladorUSB.h"
#include "device/TThreadComandoPLC.h"
#include "device/TVelmar.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "testing/DamagedDatabase.h"
#include "testing/LogRecorder.h"
#include "testing/TestPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace velmar;
using namespace velmar::testing;
using namespace std::chrono;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

// Two controller serials. Tests plug kPLC1 first, so it is the default controller that
// empty-serial commands and error texts reach.
constexpr const char* kPLC1 = "0000000000001234";
constexpr const char* kPLC2 = "0000000000005678";

// Keeps each notice as "online <ns>" or "offline <ns>" in call order, so a test can compare the
// whole sequence. The mutex guards the vector in case notices arrive from another thread.
struct RecordedCentralLink : CentralLink {
    std::mutex m;
    std::vector<std::string> avisos;
    void registraOnline(const std::string& ns) override {
        std::lock_guard lock(m);
        avisos.push_back("online " + ns);
    }
    void registraOffline(const std::string& ns) override {
        std::lock_guard lock(m);
        avisos.push_back("offline " + ns);
    }
};

// existeDispositivo answers from the dispositivos list and usaServidorCentral from an atomic flag
// that the routing test flips between calls. buscaIni echoes "busca S/I" so a test can see that
// its two arguments arrived.
struct MainWindowDouble : MainWindowLink {
    std::atomic<bool> central{false};
    std::vector<std::string> dispositivos;
    bool existeDispositivo(const std::string& ns) override {
        return std::find(dispositivos.begin(), dispositivos.end(), ns) != dispositivos.end();
    }
    bool usaServidorCentral() override { return central; }
    std::string buscaIni(const std::string& s, const std::string& i) override {
        return "busca " + s + "/" + i;
    }
    std::string atualizaIni(const std::string&, const std::string&, const std::string&) override {
        return "OK";
    }
    std::string atualizaLinkProcessamento(const std::string& l) override { return "link " + l; }
};

// Gives the fixed default serial "F1", which the offline-list test expects as the reader serial
// when none is passed. Enrolment always answers "TIME OUT".
struct FingerDouble : FingerModule {
    std::string numeroSeriePadrao() override { return "F1"; }
    std::string cadastraDigital(const std::string&, const std::string&, const std::string&, int) override {
        return "TIME OUT";
    }
    std::string cadastraTemplateDigital(const std::string&) override { return "OK"; }
    std::string excluiDigital(const std::string&, int) override { return "OK"; }
    std::string excluiTodasDigitais(const std::string&) override { return "OK"; }
};

// Stores forwarded items instead of sending them. para() sets the flag the test owns, so the test
// can see the coordinator stopped the forwarder when it was destroyed.
struct EncaminhadorCentralGravado : CentralForwarder {
    std::mutex m;
    std::vector<TItemThreadComunicaPxy> itens;
    std::atomic<bool>* parado;
    explicit EncaminhadorCentralGravado(std::atomic<bool>* p) : parado(p) {}
    void add(TItemThreadComunicaPxy item) override {
        std::lock_guard lock(m);
        itens.push_back(std::move(item));
    }
    void para() override { *parado = true; }
};

// Records event ids and decisions. quantasDecisoes takes the same lock as the writers because the
// test polls it while decisions are still being pushed.
struct PublicadorGravado : EventPublisher {
    std::mutex m;
    std::vector<std::int64_t> eventos; // idLog of each event
    std::vector<EventDecision> decisoes;
    void dispositivo(const std::string&, const std::string&, bool) override {}
    void evento(std::int64_t idLog, const std::string&, const std::string&, const std::string&) override {
        std::lock_guard lock(m);
        eventos.push_back(idLog);
    }
    void decisao(const EventDecision& d) override {
        std::lock_guard lock(m);
        decisoes.push_back(d);
    }
    std::size_t quantasDecisoes() {
        std::lock_guard lock(m);
        return decisoes.size();
    }
};

// Returns today's local date, shifted by the given number of days, as DDMMYYYY, which is the form
// pegaLog takes. For example, 5 March 2024 with an offset of -1 gives "04032024".
std::string hoje(int deslocamentoDias = 0) {
    const auto dia = floor<days>(TdmCache::agoraLocal()) + days{deslocamentoDias};
    const year_month_day ymd{dia};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u%02u%04d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return buf;
}

struct CoordinatorTest : ::testing::Test {
    TempConfig config;
    LogRecorder log;
    HeadlessMainLoop loop;
    // Shared with the USB controller. Tests plug controllers, press keys and read pulses and
    // displays through it.
    std::shared_ptr<SimulatedHidLibrary> sim = std::make_shared<SimulatedHidLibrary>();
    TestPage page;
    std::unique_ptr<TPLCCtrl> ctrl;

    // The coordinator is built over *usb. TearDown therefore resets ctrl before usb, and stops the
    // loop only after both are gone.
    std::unique_ptr<TControladorUSB> usb;

    void SetUp() override {
        usb = std::make_unique<TControladorUSB>(loop, sim);
        ctrl = novoCoordenador();
    }
    void TearDown() override {
        ctrl.reset();
        usb.reset();
        loop.stop();
    }
    // Builds a coordinator over the fixture's existing ini, cache and USB controller. Tests call
    // it again after a reset to start with an empty registry while the stored records remain.
    std::unique_ptr<TPLCCtrl> novoCoordenador() {
        return std::make_unique<TPLCCtrl>(config.ini(), config.cache(), *usb);
    }

    // Plugs a simulated controller and registers its object, as the main window does.
    HidHandle plug(const std::string& serie) {
        // Runs the loop's pending work so the USB controller has seen the arrival before TVelmar
        // initializes against it.
        const HidHandle h = sim->plugController(serie);
        loop.drain();
        auto plc = std::make_unique<TVelmar>(*usb);
        plc->InicializaPLC(serie);
        // add returns nullptr when the serial was new. For a duplicate, it hands the object back.
        EXPECT_EQ(ctrl->add(serie, std::move(plc)), nullptr);
        return h;
    }
    // Display lines 1 to 3 as one text, trailing blanks removed.
    std::string tela(HidHandle h) {
        const auto linhas = sim->display(h);
        std::string t = linhas[0] + linhas[1] + linhas[2];
        // If all three lines are blank, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the result is an empty string.
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
    bool mostra(HidHandle h, const std::string& texto) {
        // Uses starts_with because the screen may hold more after the text being checked.
        return waitUntil([&] { return tela(h).starts_with(texto); });
    }
    // Every completed event log record.
    json registros() {
        // The range 2000-01-01 to 2100-01-01 covers every record the tests write.
        return json::parse(config.cache().obtemLog(local_days{2000y / 1 / 1}, local_days{2100y / 1 / 1}));
    }
    // Lets the forwarding thread finish what it has (stopping never interrupts a reply's execution).
    void terminaEncaminhamento() { ctrl.reset(); }
    // The reply asks for a relay pulse of 3 with the text shown for 3000. Tests then expect a
    // pulse time of 3 and a textoTempo of 3000.
    std::string respostaComando(const std::string& serie, int nRele, const std::string& texto) {
        return json{{"metodo", "comando"}, {"numeroSerie", serie}, {"nRele", nRele},
                    {"releTempo", 3},      {"texto", texto},       {"txttempo", 3000}}
            .dump();
    }
};

// --- Registry and commands

TEST_F(CoordinatorTest, CommandWithoutSerialGoesToTheFirstPluggedController) {
    const HidHandle h1 = plug(kPLC1);
    const HidHandle h2 = plug(kPLC2);
    // The first controller plugged becomes the default.
    EXPECT_EQ(ctrl->NumSeriePLCPadrao(), kPLC1);
    // An empty serial sends relay 1 for 5 and "BEM VINDO" for 3000 to the default controller.
    EXPECT_EQ(ctrl->comando("", 1, 5, "BEM VINDO", 3000), "OK");
    ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h1) == 1; })) << "no pulse on the first controller";
    EXPECT_EQ(sim->lastPulse(h1)->relay, 1);
    EXPECT_TRUE(mostra(h1, "BEM VINDO"));
    EXPECT_EQ(sim->pulseCount(h2), 0u);
    // The command line is logged under the serial that actually received it.
    EXPECT_EQ(log.find(std::string(kPLC1) + "> cmd"),
              std::string(kPLC1) + "> cmd nRele:1 releTempo:5 texto : BEM VINDO textoTempo:3000");
}

TEST_F(CoordinatorTest, CommandWithoutControllersAnswersNotFoundAndLogsSemPlc) {
    // With nothing plugged, the default serial is the placeholder "SEM_PLC". An empty-serial
    // command is logged under that placeholder before it is answered as not found.
    EXPECT_EQ(ctrl->NumSeriePLCPadrao(), "SEM_PLC");
    EXPECT_EQ(ctrl->comando("", 1, 5, "X", 0), "NUMERO DE SERIE NAO ENCONTRADO");
    EXPECT_EQ(ctrl->comando("999", 0, 0, "X", 0), "NUMERO DE SERIE NAO ENCONTRADO");
    const auto textos = log.texts();
    ASSERT_EQ(textos.size(), 2u);
    EXPECT_EQ(textos[0], "SEM_PLC> cmd nRele:1 releTempo:5 texto : X textoTempo:0");
    // An unknown serial is still logged before the not-found answer.
    EXPECT_EQ(textos[1], "999> cmd nRele:0 releTempo:0 texto : X textoTempo:0");
}

TEST_F(CoordinatorTest, AddingTwiceKeepsTheFirstObjectAndTellsTheCentralLinkEachTime) {
    RecordedCentralLink central;
    ctrl->defineLinkCentral(&central);
    plug(kPLC1);
    auto segundo = std::make_unique<TVelmar>(*usb);
    TVelmar* endereco = segundo.get();
    // A duplicate add keeps the registered object and returns the new one untouched.
    auto devolvido = ctrl->add(kPLC1, std::move(segundo));
    EXPECT_EQ(devolvido.get(), endereco);
    EXPECT_TRUE(ctrl->existe(kPLC1));
    ctrl->remove(kPLC1);
    ctrl->remove(kPLC1);
    EXPECT_FALSE(ctrl->existe(kPLC1));
    const auto textos = log.texts();
    // The log gets one line per real change, even though each add and remove is called twice.
    EXPECT_EQ(std::count(textos.begin(), textos.end(), std::string(kPLC1) + "> PLC CONECTADA"), 1);
    EXPECT_EQ(std::count(textos.begin(), textos.end(), std::string(kPLC1) + "> PLC DESCONECTADA"), 1);
    const std::string on = std::string("online ") + kPLC1, off = std::string("offline ") + kPLC1;
    // The central link, by contrast, is told on every call: online twice, then offline twice.
    EXPECT_EQ(central.avisos, (std::vector<std::string>{on, on, off, off}));
    // Detached because central is a local that dies when the test ends.
    ctrl->defineLinkCentral(nullptr);
}

TEST_F(CoordinatorTest, DefaultMessageIsStoredUnderTheSerialNumberAndLogsThePreviousCounter) {
    plug(kPLC1);
    // The counter read before the call is the one the log line must name.
    const int anterior = contadorLog();
    EXPECT_EQ(ctrl->msgPadrao(kPLC1, "BEM VINDO"), "OK");
    EXPECT_EQ(config.ini().ler(kPLC1, "TEXTO_PADRAO"), "BEM VINDO");
    // Expected format is "L:<counter>" followed by " Msg Padrao" and the text, with no space
    // before the text.
    EXPECT_EQ(log.texts().back(),
              std::string(kPLC1) + "> L:" + std::to_string(anterior) + " Msg PadraoBEM VINDO");

    log.clear();
    // An unknown serial logs nothing and stores nothing under that serial.
    EXPECT_EQ(ctrl->msgPadrao("999", "X"), "NUMERO DE SERIE NAO ENCONTRADO");
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(config.ini().ler("999", "TEXTO_PADRAO"), "");
}

TEST_F(CoordinatorTest, DefaultMessageLineNamesThePreviousCounterWhileOtherThreadsLog) {
    plug(kPLC1);
    std::atomic<bool> parar{false};
    // Writes log lines without pause, so that a line from another thread could land between the
    // counter read and the msgPadrao line.
    std::thread ruido([&] {
        while (!parar)
            escreveLog("ruido");
    });
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(ctrl->msgPadrao(kPLC1, "T"), "OK");
    parar = true;
    ruido.join();
    int vistas = 0;
    const std::string marca = std::string(kPLC1) + "> L:";
    for (const std::string& linha : log.lines()) {
        const auto p = linha.find(marca);
        if (p == std::string::npos)
            continue;
        ++vistas;
        // Each recorded line begins with its own number before " -". A line numbered 17 must
        // therefore name L:16.
        const int numero = std::stoi(linha.substr(0, linha.find(" -")));
        const int anterior = std::stoi(linha.substr(p + marca.size()));
        EXPECT_EQ(anterior, numero - 1) << linha;
    }
    // All 40 calls must have produced their line.
    EXPECT_EQ(vistas, 40);
}

// The answer of pegaLogEmPartes, its pieces put together.
static std::string emPartes(TPLCCtrl& ctrl, const std::string& dataIni, const std::string& dataFim) {
    auto fonte = ctrl.pegaLogEmPartes("", dataIni, dataFim);
    std::string todo;
    while (fonte->next(todo)) {
    }
    return todo;
}

TEST_F(CoordinatorTest, LogQueryTakesWholeDaysAndRejectsDatesThatDoNotExist) {
    // A command asked for directly creates a completed record for today, with reader "manual" and
    // an empty user.
    EXPECT_EQ(ctrl->trataRespostaDoPxy(json::parse(R"({"metodo":"comando","texto":"T"})")), "OK");
    const json dia = json::parse(ctrl->pegaLog("qualquer", hoje(), hoje()));
    ASSERT_EQ(dia.size(), 1u);
    EXPECT_EQ(dia[0]["nsLeitor"], "manual");
    EXPECT_EQ(dia[0]["usuarioID"], "");
    EXPECT_EQ(dia[0]["metodo"], "comando");
    // Yesterday holds nothing, so the answer is an empty list rather than an error.
    EXPECT_EQ(ctrl->pegaLog("", hoje(-1), hoje(-1)), "[]");
    // Whole days from three days ago through today include today's record.
    EXPECT_EQ(json::parse(ctrl->pegaLog("", hoje(-3), hoje())).size(), 1u);
    // Ranges up to the last day a date can name, compared as dates: today's record is in both.
    EXPECT_EQ(json::parse(ctrl->pegaLog("", hoje(), "31129999")).size(), 1u);
    // 30 December 9999 is also a valid end date.
    EXPECT_EQ(json::parse(ctrl->pegaLog("", hoje(), "30129999")).size(), 1u);
    EXPECT_EQ(json::parse(ctrl->pegaLog("", "01010001", "31129999")).size(), 1u);

    // The bad dates are: 31 and 29 February 2014 (2014 is not a leap year), 7 and 9 digits, a
    // letter, an empty string, day 00, month 13, year 0000, a leading space and a plus sign.
    for (const char* data : {"31022014", "29022014", "0102201", "010220145", "01a22014", "", "00012014",
                             "01132014", "01020000", " 1022014", "+1022014"})
        EXPECT_EQ(ctrl->pegaLog("", data, "01022014"), "DATA INVALIDA") << data;
    // A bad end date is rejected just like a bad start date.
    EXPECT_EQ(ctrl->pegaLog("", "01022014", "31022014"), "DATA INVALIDA");
    // 29 February 2016 exists, since 2016 is a leap year. A start after the end gives an empty
    // list, not an error.
    EXPECT_EQ(ctrl->pegaLog("", "29022016", "01022014"), "[]");
    // In pieces, the same answers.
    for (const auto& [ini, fim] : std::vector<std::pair<std::string, std::string>>{
             {hoje(), hoje()}, {hoje(-1), hoje(-1)}, {"01010001", "31129999"}, {"31022014", "01022014"}})
        EXPECT_EQ(emPartes(*ctrl, ini, fim), ctrl->pegaLog("", ini, fim)) << ini << " " << fim;
}

TEST_F(CoordinatorTest, OfflineListEntriesNeedAUserAndFillInDefaults) {
    FingerDouble finger;
    ctrl->defineModuloFinger(&finger);
    // An empty user is refused before anything is logged.
    EXPECT_EQ(ctrl->atualizaLstOffline("", "", "", 1, 2, "T", 3), "USUARIOID INVALIDO");
    EXPECT_TRUE(log.texts().empty());

    plug(kPLC1);
    log.clear();
    // An empty reader serial takes the finger module's default "F1", and an empty PLC serial takes
    // the default controller kPLC1.
    EXPECT_EQ(ctrl->atualizaLstOffline("", "", "42", 1, 2, "T", 3), "OK");
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"listaOffLine - ns:F1nRele1 releTempo:2 texto:T textoTempo:3"});
    const OfflineCommand c = config.cache().obtemComandoOffLine("F1", "42");
    EXPECT_EQ(c, (OfflineCommand{1, 2, "T", 3, kPLC1}));
    ctrl->defineModuloFinger(nullptr);
}

// --- Events forwarded to the processing page

TEST_F(CoordinatorTest, ACommandReplyPulsesShowsCompletesTheRecordAndIsRememberedInAutomaticMode) {
    const HidHandle h = plug(kPLC1);
    // Cache type 0 is automatic mode: a page's command decision is also stored in the offline list
    // for that reader and user.
    config.ini().setCacheTipo(0);
    page.reply({200, respostaComando(kPLC1, 1, "BEM VINDO")});
    ctrl->comunicaCliente(page.url(), "555", kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h) == 1; })) << "no pulse";
    EXPECT_EQ(sim->lastPulse(h)->relay, 1);
    EXPECT_EQ(sim->lastPulse(h)->time, 3);
    EXPECT_TRUE(mostra(h, "BEM VINDO"));
    // Destroying the coordinator first ensures the forwarding thread has completed the record
    // before it is read.
    terminaEncaminhamento();

    const json r = registros();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["usuarioID"], "555");
    EXPECT_EQ(r[0]["nsLeitor"], kPLC1);
    EXPECT_EQ(r[0]["nsPLC"], kPLC1);
    EXPECT_EQ(r[0]["nRele"], 1);
    EXPECT_EQ(r[0]["texto"], "BEM VINDO");
    EXPECT_EQ(r[0]["textoTempo"], 3000);
    EXPECT_EQ(config.cache().obtemComandoOffLine(kPLC1, "555"),
              (OfflineCommand{1, 3, "BEM VINDO", 3000, kPLC1}));
}

TEST_F(CoordinatorTest, InManualModeTheReplyIsNotRemembered) {
    const HidHandle h = plug(kPLC1);
    // Cache type 1 is manual mode: the record is still written, but the offline list lookup
    // answers "NAO ENCONTRADO".
    config.ini().setCacheTipo(1);
    page.reply({200, respostaComando(kPLC1, 1, "BEM VINDO")});
    ctrl->comunicaCliente(page.url(), "555", kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h) == 1; })) << "no pulse";
    terminaEncaminhamento();
    EXPECT_EQ(registros().size(), 1u);
    EXPECT_EQ(config.cache().obtemComandoOffLine(kPLC1, "555").nsPLC, "NAO ENCONTRADO");
}

TEST_F(CoordinatorTest, AnErroReplyShowsItsTextOnTheDefaultControllerAndLeavesTheRecordOpen) {
    const HidHandle h1 = plug(kPLC1);
    plug(kPLC2);
    page.reply({200, R"({"ERRO":"SEM CADASTRO","metodo":"comando","nRele":1})"});
    // The event comes from kPLC2, yet the error text goes to the default controller kPLC1.
    ctrl->comunicaCliente(page.url(), "555", kPLC2, "teclado", true);
    EXPECT_TRUE(mostra(h1, "SEM CADASTRO"));
    terminaEncaminhamento();
    EXPECT_EQ(sim->pulseCount(h1), 0u);
    EXPECT_TRUE(registros().empty());
    // The error is shown as a relay-0 command for 4000 ms. It is not counted as a failed method,
    // and it completes no record.
    EXPECT_TRUE(
        log.has(std::string(kPLC1) + "> cmd nRele:0 releTempo:0 texto : SEM CADASTRO textoTempo:4000"));
    EXPECT_FALSE(log.has("Erro no metodo: "));
}

TEST_F(CoordinatorTest, ATextDefaultReplySetsTheDefaultMessage) {
    plug(kPLC1);
    page.reply({200, json{{"metodo", "textoPadrao"}, {"numeroSerie", kPLC1}, {"texto", "ABERTO"}}.dump()});
    ctrl->comunicaCliente(page.url(), "555", kPLC1, "teclado", true);
    // Polled, because the reply is handled on the forwarding thread after comunicaCliente returns.
    ASSERT_TRUE(waitUntil([&] { return config.ini().ler(kPLC1, "TEXTO_PADRAO") == "ABERTO"; }));
    terminaEncaminhamento();
    // The reply still completes the event's record.
    EXPECT_EQ(registros().size(), 1u);
}

// An unusable reply or an unreachable page: the offline list decides.
TEST_F(CoordinatorTest, FailuresEndInTheOfflineDecisionForAnUnknownUser) {
    struct Caso {
        const char* nome;
        ScriptedReply resposta;
        bool paginaFora;
        const char* erro; // expected part of the error line
    } casos[] = {
        // deep enough to exhaust the stack of any recursive reading of the reply
        {"nested 100 000 levels",
         {200, R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
         false,
         " - Erro: resposta aninhada alem de 64 niveis em: "},
        {"nRele as a string",
         {200, R"({"metodo":"comando","nRele":"1"})"},
         false,
         " - Erro: campo \"nRele\""},
        {"plain text", {200, "OK"}, false, " - Erro: OK em: "},
        {"status 500", {500, "{}"}, false, " - Erro: HTTP 500 em: "},
        {"refused", {}, true, " - Erro: "},
    };
    // Each case gets a distinct user ("550", "551", ...) so its record can be picked out among
    // those earlier cases left in the same cache.
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string usuario = "55" + std::to_string(n++);
        // A fresh coordinator per case. Its registry starts empty, but the simulated controller
        // stays plugged across cases.
        ctrl = novoCoordenador();
        // Plugs only when the simulator has no handle for kPLC1. Later cases reuse the handle and
        // register a new TVelmar below.
        const HidHandle h = sim->controllerHandle(kPLC1) ? sim->controllerHandle(kPLC1) : plug(kPLC1);
        if (!ctrl->existe(kPLC1)) {
            auto plc = std::make_unique<TVelmar>(*usb);
            plc->InicializaPLC(kPLC1);
            (void)ctrl->add(kPLC1, std::move(plc));
        }
        log.clear();
        page.reply(c.resposta);
        // Gives an address nothing listens on, which is used for the "refused" case.
        const ReservedPort recusa;
        const std::string link = c.paginaFora ? recusa.url("/proc") : page.url();
        ctrl->comunicaCliente(link, usuario, kPLC1, "teclado", true);
        ASSERT_TRUE(waitUntil([&] { return log.has("comando offline executado em: "); }))
            << "no offline decision";
        terminaEncaminhamento();
        const std::string erro = log.find("Erro no metodo: ");
        EXPECT_NE(erro.find(c.erro), std::string::npos) << erro;
        // An unknown user's offline decision: relay 0, the text "OFFLINE" for 4000 ms, on the
        // not-found serial, and no pulse.
        EXPECT_TRUE(log.has("NAO ENCONTRADO> cmd nRele:0 releTempo:0 texto : OFFLINE textoTempo:4000"));
        json r = json::array();
        for (const json& reg : registros())
            if (reg["usuarioID"] == usuario)
                r.push_back(reg);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]["texto"], "OFFLINE");
        EXPECT_EQ(r[0]["nsPLC"], "NAO ENCONTRADO");
        EXPECT_EQ(r[0]["textoTempo"], 4000);
        EXPECT_EQ(r[0]["nRele"], 0);
        EXPECT_EQ(sim->pulseCount(h), 0u);
    }
}

TEST_F(CoordinatorTest, ABadEventLogNeverHoldsBackTheDoorAndIsToldOnce) {
    // Something that is not a record file where the event log belongs: the offline list and the
    // doors work all the same.
    ctrl.reset();
    config.registros.reset();
    const auto programa = std::filesystem::path(pastaPrograma());
    std::filesystem::create_directories(programa);
    // 4000 bytes of 'x' stand where the event log file belongs.
    std::ofstream(programa / "logPLC.bin") << std::string(4000, 'x');
    config.registros = std::make_unique<TdmCache>(pastaPrograma());
    ctrl = novoCoordenador();
    const HidHandle h = plug(kPLC1);
    page.reply({200, respostaComando(kPLC1, 1, "BEM VINDO")});
    for (const char* usuario : {"555", "556"})
        ctrl->comunicaCliente(page.url(), usuario, kPLC1, "teclado", true);
    // Both events still reach the door despite the unusable log.
    ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h) == 2; }))
        << "the page's commands were not carried out";
    terminaEncaminhamento();
    EXPECT_EQ(log.count("Erro ao gravar o registro do evento: Arquivo de registros invalido"), 1u)
        << "told once per reason";
    EXPECT_EQ(log.count("Erro ao registrar o evento: Arquivo de registros invalido"), 1u)
        << "told once per reason, not once per event";
    // The automatic offline list still learnt both decisions.
    EXPECT_EQ(config.cache().obtemComandoOffLine(kPLC1, "556").texto, "BEM VINDO");
    // A log query with good dates is the server's failure, not a bad date.
    ctrl = novoCoordenador();
    // A query with valid dates reaches the bad file and answers "ERRO DESCONHECIDO", logging the
    // reason.
    EXPECT_EQ(ctrl->pegaLog("", hoje(), hoje()), "ERRO DESCONHECIDO");
    EXPECT_TRUE(log.has("Erro ao consultar o log de eventos: Arquivo de registros invalido"));
    EXPECT_EQ(emPartes(*ctrl, hoje(), hoje()), "ERRO DESCONHECIDO");
    // A bad date is still reported as a bad date, since the date is checked before the file is
    // read.
    EXPECT_EQ(ctrl->pegaLog("", "31022014", hoje()), "DATA INVALIDA");
}

// Both record files of ours with a damaged page (their headers valid): every event, reply, offline
// decision and query still gets its answer, and each failure is told once per reason.
TEST_F(CoordinatorTest, DamagedRecordFilesNeverHoldBackADoor) {
    {
        // Fills both files with 200 log records and 200 offline entries. The cache is closed at
        // the end of the block, before the pages are damaged.
        TdmCache cheio(pastaPrograma());
        for (int i = 0; i < 200; ++i) {
            const std::string usuario = std::to_string(500 + i);
            cheio.AddLog("comando", kPLC1, kPLC1, 1, 3, "OLA", 3000);
            cheio.adicionaEditaLstOffLine(kPLC1, kPLC1, usuario, 1, 3, "OLA", 3000);
        }
    }
    ctrl.reset();
    config.registros.reset();
    const auto programa = std::filesystem::path(pastaPrograma());
    for (const auto& [arquivo, tabela] :
         {std::pair{"logPLC.bin", "tbLog"}, {"lstOffLinePLC.bin", "tblstOffline"}})
        velmar::testing::damageDatabasePage(programa / arquivo,
                                            velmar::testing::tableRootPage(programa / arquivo, tabela));
    config.registros = std::make_unique<TdmCache>(pastaPrograma());
    ctrl = novoCoordenador();
    const HidHandle h = plug(kPLC1);
    page.reply({200, respostaComando(kPLC1, 1, "BEM VINDO")});
    for (const char* usuario : {"555", "556"})
        ctrl->comunicaCliente(page.url(), usuario, kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h) == 2; }))
        << "the page's commands were not carried out";
    // A user the damaged list holds is decided like one it does not hold: no door.
    SilentListener silencio;
    // User "505" was written to the list (500 + 5), but the list cannot be read, so the decision
    // is made by GET for an unknown user.
    ctrl->comunicaCliente(silencio.url(), "505", kPLC1, "teclado", false);
    ASSERT_TRUE(waitUntil([&] { return log.has("NAO ENCONTRADO> cmd"); })) << "no offline decision";
    terminaEncaminhamento();
    // Only the page's two commands pulsed. The offline decision opened nothing.
    EXPECT_EQ(sim->pulseCount(h), 2u);
    // Each failure reason appears exactly once, however many events hit it.
    EXPECT_EQ(log.count("Erro ao registrar o evento: "), 1u);
    EXPECT_EQ(log.count("Erro ao gravar o registro do evento: "), 1u);
    EXPECT_EQ(log.count("Erro ao gravar a lista offline: "), 1u);
    EXPECT_EQ(log.count("Erro ao ler a lista offline: "), 1u);
    EXPECT_TRUE(log.contains("malformed")) << "the operator is not told why";
    ctrl = novoCoordenador();
    EXPECT_EQ(ctrl->pegaLog("", hoje(), hoje()), "ERRO DESCONHECIDO");
    // Updating the damaged offline list fails with "ERRO DESCONHECIDO".
    EXPECT_EQ(ctrl->atualizaLstOffline(kPLC1, kPLC1, "600", 1, 3, "OLA", 0), "ERRO DESCONHECIDO");
}

TEST_F(CoordinatorTest, DisplayTimesAreCappedAndAControllersQueueIsBounded) {
    const HidHandle h = plug(kPLC1);
    // The first text holds the queue for its whole time: everything after it waits.
    EXPECT_EQ(ctrl->comando(kPLC1, 0, 0, "LONGO", 2147483647), "OK");
    EXPECT_TRUE(log.has(std::string(kPLC1) + "> textoTempo 2147483647 ms limitado a 3600000 ms"));
    ASSERT_TRUE(mostra(h, "LONGO"));
    int aceitos = 0;
    std::string resposta;
    // Queues relay commands until the first answer other than "OK", stopping at 300 at most.
    for (int i = 0; i < 300 && (resposta = ctrl->comando(kPLC1, 1, 1, "", 0)) == "OK"; ++i)
        ++aceitos;
    // Exactly kMaxPendentes commands are accepted. The next one is refused and logged with the
    // count of 256 pending.
    EXPECT_EQ(aceitos, static_cast<int>(TThreadComandoPLC::kMaxPendentes));
    EXPECT_EQ(resposta, "ERRO DESCONHECIDO");
    EXPECT_TRUE(log.has(std::string(kPLC1) + "> fila de comandos cheia (256 pendentes): comando descartado"));
    // No queued pulse has run yet, because the long text is still showing.
    EXPECT_EQ(sim->pulseCount(h), 0u);
}

TEST_F(CoordinatorTest, APageThatDoesNotAnswerInTimeReplaysTheRememberedCommand) {
    const HidHandle h = plug(kPLC1);
    // Stores relay 2 for 5 and "LIBERADO" for 1000 for user 777 on kPLC1.
    EXPECT_EQ(ctrl->atualizaLstOffline(kPLC1, kPLC1, "777", 2, 5, "LIBERADO", 1000), "OK");
    SilentListener silencio;
    // The page accepts but never answers. The GET times out, and the stored command is replayed.
    ctrl->comunicaCliente(silencio.url(), "777", kPLC1, "teclado", false);
    ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h) == 1; })) << "offline command not carried out";
    EXPECT_EQ(sim->lastPulse(h)->relay, 2);
    EXPECT_TRUE(mostra(h, "LIBERADO"));
    terminaEncaminhamento();
    EXPECT_TRUE(
        log.find("Erro no metodo: ").starts_with("Erro no metodo: " + silencio.url() + "?info=777&ns="));
    const json r = registros();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["texto"], "LIBERADO");
}

TEST_F(CoordinatorTest, KeypadCodeEndedWithHashReachesThePage) {
    const HidHandle h = sim->plugController(kPLC1);
    loop.drain();
    auto plc = std::make_unique<TVelmar>(*usb);
    plc->InicializaPLC(kPLC1);
    // The callback fires with the code typed before '#'. It forwards the code to the page by POST,
    // just as a keypad reader would.
    plc->setOnTextoRecebido([&](TVelmar&, const std::string& texto, const std::string& ns) {
        ctrl->comunicaCliente(page.url(), texto, ns, "teclado", true);
    });
    (void)ctrl->add(kPLC1, std::move(plc));
    page.reply({200, respostaComando("", 1, "OLA")});
    for (char c : std::string("1234#"))
        sim->pressKey(h, c);
    loop.drain();
    ASSERT_TRUE(page.waitForRequests(1));
    // The '#' that ends the code is not part of the code sent.
    EXPECT_EQ(page.requests()[0].body, std::string("info=1234&nsLeitor=") + kPLC1 + "&dispositivo=teclado");
    // The reply names no serial, so the command goes to the default controller.
    ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h) == 1; })) << "no pulse";
}

// --- Routing between the two forwarding threads

TEST_F(CoordinatorTest, EventsGoThroughTheCentralServerOnlyWhenTheWindowSaysSo) {
    MainWindowDouble janela;
    std::atomic<bool> parado{false};
    auto encaminhador = std::make_unique<EncaminhadorCentralGravado>(&parado);
    EncaminhadorCentralGravado* central = encaminhador.get();
    ctrl->defineJanelaPrincipal(&janela);
    // The coordinator takes ownership of the forwarder. central stays valid until the coordinator
    // is destroyed.
    ctrl->defineThreadComunicaPxy(std::move(encaminhador));
    page.reply({200, "{}"});

    // Event 1 goes to the central server: not always direct, and the window uses the central
    // server. Event 2 goes direct because the window does not. Event 3 goes direct because direct
    // is always set, even though the window would use the central server.
    config.ini().setFalaSempreDireto(false);
    janela.central = true;
    ctrl->comunicaCliente("http://central/x", "1", "9", "finger", false);
    janela.central = false;
    ctrl->comunicaCliente(page.url(), "2", "9", "finger", true);
    config.ini().setFalaSempreDireto(true);
    janela.central = true;
    ctrl->comunicaCliente(page.url(), "3", "9", "finger", true);

    ASSERT_TRUE(page.waitForRequests(2));
    {
        std::lock_guard lock(central->m);
        ASSERT_EQ(central->itens.size(), 1u);
        const TItemThreadComunicaPxy& item = central->itens[0];
        EXPECT_EQ(item.link, "http://central/x");
        EXPECT_EQ(item.texto, "1");
        EXPECT_EQ(item.numeroSerie, "9");
        EXPECT_EQ(item.dispositivo, "finger");
        EXPECT_FALSE(item.Metodopost);
        // A positive idLog shows the event's record was created before the item was forwarded.
        EXPECT_GT(item.idLog, 0);
    }
    EXPECT_EQ(page.requests()[0].body, "info=2&nsLeitor=9&dispositivo=finger");
    EXPECT_EQ(page.requests()[1].body, "info=3&nsLeitor=9&dispositivo=finger");
    terminaEncaminhamento();
    // Destroying the coordinator called the forwarder's para().
    EXPECT_TRUE(parado);
}

// --- Central-server requests reach the real operations

TEST_F(CoordinatorTest, RemoteRequestsDriveTheControllersAndTheWindow) {
    MainWindowDouble janela;
    janela.dispositivos = {kPLC1};
    ctrl->defineJanelaPrincipal(&janela);
    const HidHandle h = plug(kPLC1);

    // "#TESTE" followed by a serial answers "OK" when the window knows the device. An unknown one
    // answers "false".
    EXPECT_EQ(ctrl->trataRespostaDoPxy(json(std::string("#TESTE") + kPLC1)), "OK");
    EXPECT_EQ(ctrl->trataRespostaDoPxy(json("#TESTE1")), "false");
    // An empty end date is an invalid date.
    EXPECT_EQ(ctrl->trataRespostaDoPxy(json::parse(R"({"metodo":"log","dIni":"01012014","dFim":""})")),
              "DATA INVALIDA");
    EXPECT_EQ(ctrl->trataRespostaDoPxy(
                  json::parse(R"({"metodo":"buscaIni","secaoIni":"A","identificadorIni":"B"})")),
              "busca A/B");
    // No finger module is set in this test, so the finger call answers "ERRO DESCONHECIDO".
    EXPECT_EQ(ctrl->trataRespostaDoPxy(json::parse(R"({"metodo":"excluiDigital","idxDedo":1})")),
              "ERRO DESCONHECIDO");
    // A request nested past any sensible depth is refused before anything reads it.
    const json fundo = json::parse(R"({"metodo":"comando","x":)" + std::string(100000, '[') +
                                   std::string(100000, ']') + "}");
    EXPECT_EQ(ctrl->trataRespostaDoPxy(fundo), "ERRO DESCONHECIDO");
    EXPECT_EQ(sim->pulseCount(h), 0u);

    // nRele and releTempo arrive as strings and are still accepted.
    const json req = {{"metodo", "comando"}, {"nRele", "2"}, {"releTempo", "4"}};
    EXPECT_EQ(ctrl->trataRespostaDoPxy(req), "OK");
    ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h) == 1; })) << "no pulse";
    EXPECT_EQ(sim->lastPulse(h)->relay, 2);
    // With no texto field, the display shows the request's JSON text.
    EXPECT_TRUE(mostra(h, req.dump()));
    const json r = registros();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["nsLeitor"], "manual");
    // The request completes a record with reader "manual" and a textoTempo of 0.
    EXPECT_EQ(r[0]["textoTempo"], 0);
    ctrl->defineJanelaPrincipal(nullptr);
}

// --- What the event bus is told

// Each way an event ends is told with the event's record and what was done; a central-server request
// that is no event's reply is not.
TEST_F(CoordinatorTest, EveryDecisionOfAnEventIsToldToTheEventBusWithTheEventsRecord) {
    plug(kPLC1);
    PublicadorGravado bus;
    ctrl->definePublicadorEventos(&bus);
    // Waits until at least n decisions exist, then returns the last one. It returns a default
    // EventDecision if there are none.
    const auto ultima = [&](std::size_t n) {
        EXPECT_TRUE(waitUntil([&] { return bus.quantasDecisoes() >= n; })) << "no decision " << n;
        std::lock_guard lock(bus.m);
        return bus.decisoes.empty() ? EventDecision{} : bus.decisoes.back();
    };
    // Returns -1 when no event has been told yet.
    const auto ultimoEvento = [&] {
        std::lock_guard lock(bus.m);
        return bus.eventos.empty() ? std::int64_t{-1} : bus.eventos.back();
    };

    page.reply({200, respostaComando(kPLC1, 1, "BEM VINDO")});
    ctrl->comunicaCliente(page.url(), "555", kPLC1, "teclado", true);
    EventDecision d = ultima(1);
    EXPECT_GT(d.idLog, 0);
    // The decision carries the same id as the event announced for it.
    EXPECT_EQ(d.idLog, ultimoEvento());
    EXPECT_EQ(d.numeroSerie, kPLC1);
    EXPECT_EQ(d.origem, "pagina");
    EXPECT_EQ(d.metodo, "comando");
    EXPECT_EQ(d.nsPLC, kPLC1);
    EXPECT_EQ(d.nRele, 1);
    EXPECT_EQ(d.releTempo, 3);
    EXPECT_EQ(d.texto, "BEM VINDO");
    EXPECT_EQ(d.textoTempo, 3000);
    EXPECT_EQ(d.resultado, "OK");

    // An error reply: its text shown on the default controller, for 4 s.
    page.reply({200, R"({"ERRO":"SEM CADASTRO"})"});
    ctrl->comunicaCliente(page.url(), "556", kPLC1, "teclado", true);
    d = ultima(2);
    EXPECT_EQ(d.idLog, ultimoEvento());
    EXPECT_EQ(d.origem, "pagina");
    EXPECT_EQ(d.metodo, "erro");
    EXPECT_EQ(d.nsPLC, kPLC1);
    EXPECT_EQ(d.texto, "SEM CADASTRO");
    EXPECT_EQ(d.textoTempo, 4000);

    // The page cannot be reached: the offline list decides (an unknown user: no door).
    const ReservedPort recusa;
    ctrl->comunicaCliente(recusa.url("/proc"), "557", kPLC1, "teclado", true);
    d = ultima(3);
    EXPECT_EQ(d.idLog, ultimoEvento());
    EXPECT_EQ(d.origem, "offline");
    EXPECT_EQ(d.metodo, "comando");
    EXPECT_EQ(d.nsPLC, "NAO ENCONTRADO");
    EXPECT_EQ(d.nRele, 0);
    EXPECT_EQ(d.texto, "OFFLINE");
    EXPECT_EQ(d.resultado, "NUMERO DE SERIE NAO ENCONTRADO");

    // The central server's reply to a forwarded event, and an event it could not be asked about.
    ctrl->trataRespostaCentral(respostaComando("", 2, "CENTRAL"), kPLC1, "558", 77);
    d = ultima(4);
    EXPECT_EQ(d.idLog, 77);
    EXPECT_EQ(d.origem, "central");
    EXPECT_EQ(d.nsPLC, kPLC1) << "the default controller, by its serial number";
    EXPECT_EQ(d.nRele, 2);
    EXPECT_EQ(d.texto, "CENTRAL");
    // An event that could not be asked about is told with origin "semConexao", relay 0 and an
    // empty result.
    ctrl->registraSemDecisao(kPLC1, kPLC1, "SEM CONEXAO", 2000, 78);
    d = ultima(5);
    EXPECT_EQ(d.idLog, 78);
    EXPECT_EQ(d.origem, "semConexao");
    EXPECT_EQ(d.nRele, 0);
    EXPECT_EQ(d.texto, "SEM CONEXAO");
    EXPECT_EQ(d.resultado, "");

    // A command the central server asks for on its own decides no event.
    EXPECT_EQ(ctrl->trataRespostaDoPxy(json{{"metodo", "comando"}, {"nRele", "1"}}), "OK");
    terminaEncaminhamento();
    // Five decisions in total: the manual command above told none.
    EXPECT_EQ(bus.quantasDecisoes(), 5u);
}

} // namespace
