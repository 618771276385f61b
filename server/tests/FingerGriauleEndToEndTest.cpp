// Fingerprints end to end with the second reader make (CONFIG/LEITOR_DIGITAL=griaule): the program started
// with --simulate loads the simulated reader control; a reader of that make plugged and fingers placed
// through the simulator API; enrolment through /metodos/cadastraDigital, the finger identified and
// forwarded to the processing page, then deleted.
#include "FirstLineWatch.h"
#include "ProgramProcess.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::ProgramProcess;
using velmar::testing::ScriptedReply;
using velmar::testing::TestClient;
using velmar::testing::TestPage;

namespace {

// Serial of the simulated controller: the page's scripted reply names it, and the test creates a
// controller with it in the simulator, so the relay command reaches that controller.
const std::string kPlc = "0000000000008765";

// Each test gets a temporary data folder and a config.ini that points COMANDO_TECLADO at the test
// page and selects the griaule reader. The program is started in simulated mode. TearDown stops it
// with SIGTERM and expects exit code 0.
struct FingerGriauleEndToEnd : ::testing::Test {
    const velmar::testing::TempFolder tmp{"griaule-e2e"};
    const fs::path dir = tmp.path();
    TestPage page;
    int port = -1; // the ports the program reports it took
    int simPort = -1;
    std::unique_ptr<ProgramProcess> program;

    void SetUp() override {
        fs::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\nLEITOR_DIGITAL=griaule\n";
        // Every code the program forwards to the page gets this answer: relay 1 for 3, and "BEM
        // VINDO" for 3000 on the display. The later checks for "BEM VINDO" and for a single pulse
        // rest on it.
        page.reply(
            ScriptedReply{200, R"({"metodo":"comando","numeroSerie":")" + kPlc +
                                   R"(","nRele":1,"releTempo":3,"texto":"BEM VINDO","txttempo":3000})"});
        program = std::make_unique<ProgramProcess>(ProgramProcess::simulatedArgs(dir.string()));
        // If the program does not report both ports, the test stops here and prints its output and
        // errors.
        ASSERT_TRUE(program->waitForSimulatedPorts(port, simPort)) << program->output() << program->errors();
    }
    void TearDown() override {
        if (program) {
            program->signal(SIGTERM);
            EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
            program.reset();
        }
        fs::remove_all(dir);
    }
    // Transport failures come back as a "<no answer: ...>" string rather than throwing, so
    // comparisons fail readably. parse is called without exceptions, so a body that is not JSON is
    // not an object and is returned as is.
    std::string rest(const std::string& path, const std::string& body) {
        TestClient c("127.0.0.1", port);
        c.setTimeout(20s);
        const auto res = c.Post(path, body, "application/x-www-form-urlencoded");
        if (!res)
            return "<no answer: " + res.error() + ">";
        const json j = json::parse(res->body, nullptr, false);
        return j.is_object() && j.contains("resultado") ? j["resultado"].get<std::string>() : res->body;
    }
    // Any method other than GET or POST is sent as DELETE. No answer gives status 0 and a null
    // json; an empty body also gives null json.
    std::pair<int, json> sim(const std::string& method, const std::string& path, const json& body = nullptr) {
        TestClient c("127.0.0.1", simPort);
        const auto res = method == "GET"    ? c.Get(path)
                         : method == "POST" ? c.Post(path, body.dump(), "application/json")
                                            : c.Delete(path);
        if (!res)
            return {0, json()};
        return {res->status, res->body.empty() ? json() : json::parse(res->body, nullptr, false)};
    }
    // Polls the controller's state until firstLine finds a write containing text after the last
    // one it matched, so the same text must be shown anew to match again.
    bool displayShows(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        return velmar::testing::waitUntil(
            [&] { return firstLine.shownSince(sim("GET", "/sim/controllers/" + kPlc).second, text); },
            timeout);
    }
    // Texts the page or the program show for a few seconds: found even when the poll comes late.
    velmar::testing::FirstLineWatch firstLine;
    // Gives -1 when the reader is missing or its state has no captures count.
    int captures() {
        const json r = sim("GET", "/sim/readers/GRIAUL01").second;
        return r.is_object() && r.contains("captures") ? r["captures"].get<int>() : -1;
    }
};

TEST_F(FingerGriauleEndToEnd, EnrolIdentifyAndDeleteWithTheSecondMake) {
    EXPECT_TRUE(program->waitForOutput("Leitor biométrico: griaule", 5s)) << program->output();
    ASSERT_EQ(sim("POST", "/sim/controllers", {{"serial", kPlc}}).first, 201);
    ASSERT_TRUE(displayShows("DIGITE SUA SENHA")) << program->output();
    // A reader of the other make is not this program's.
    ASSERT_EQ(sim("POST", "/sim/readers", {{"serial", "FUTRON01"}}).first, 201);
    const auto [status, r] = sim("POST", "/sim/readers", {{"serial", "GRIAUL01"}, {"make", "griaule"}});
    ASSERT_EQ(status, 201) << r.dump();
    EXPECT_EQ(r["make"], "griaule");
    ASSERT_TRUE(program->waitForOutput("sensor Plugado idSensor: GRIAUL01", 10s)) << program->output();
    // Enrolling on the other make's reader gives this answer.
    EXPECT_EQ(rest("/metodos/cadastraDigital", "nsLeitor=FUTRON01&usuarioID=77&idxDedo=1"),
              "NUMERO DE SERIE NAO ENCONTRADO");

    // The enrolment call blocks until a finger is placed, so it runs on its own thread while the
    // test waits for the prompt and places the finger.
    auto enrolment = std::async(std::launch::async, [&] {
        return rest("/metodos/cadastraDigital",
                    "nsLeitor=GRIAUL01&numeroSerie=" + kPlc + "&usuarioID=77&idxDedo=1");
    });
    ASSERT_TRUE(displayShows("COLOQUE O DEDO")) << program->output();
    EXPECT_EQ(
        sim("POST", "/sim/readers/GRIAUL01/finger", {{"finger", "maria-indicador"}, {"quality", 100}}).first,
        204);
    ASSERT_EQ(enrolment.wait_for(10s), std::future_status::ready);
    const std::string texto = enrolment.get();
    // The enrolment answer must contain a CRLF pair.
    EXPECT_NE(texto.find("\r\n"), std::string::npos) << texto;
    EXPECT_TRUE(displayShows("CADASTRAMENTO OK"));
    // The same user and finger again, this time without numeroSerie, is refused as already
    // enrolled.
    EXPECT_EQ(rest("/metodos/cadastraDigital", "nsLeitor=GRIAUL01&usuarioID=77&idxDedo=1"),
              "DIGITAL JA CADASTRADA");
    EXPECT_EQ(sim("GET", "/sim/readers/GRIAUL01").second["frame"], "/sim/readers/GRIAUL01/frame.png");

    // The same finger again: identified and forwarded like a keypad code; the page's reply opens the door.
    sim("POST", "/sim/readers/GRIAUL01/finger", {{"finger", "maria-indicador"}});
    ASSERT_TRUE(page.waitForRequests(1, 10s)) << program->output();
    // The identified finger is forwarded with the user id as info, along with the reader serial
    // and the device kind.
    EXPECT_EQ(page.requests().front().body, "info=77&nsLeitor=GRIAUL01&dispositivo=finger");
    EXPECT_TRUE(displayShows("BEM VINDO"));
    const json plc = sim("GET", "/sim/controllers/" + kPlc).second;
    // Exactly one pulse, from the single command the page returned.
    ASSERT_EQ(plc["pulses"].size(), 1u) << plc.dump();

    // Deleted: the finger forwards nothing any more.
    EXPECT_EQ(rest("/metodos/excluiDigital", "usuarioID=77&idxDedo=1"), "OK");
    sim("POST", "/sim/readers/GRIAUL01/finger", {{"finger", "maria-indicador"}});
    // Three captures in all: enrolment, identification and this one. Waiting for the count ensures
    // the third finger was read before the test checks that nothing was forwarded. The sleep gives
    // a forward time to arrive if one were made.
    ASSERT_TRUE(velmar::testing::waitUntil([&] { return captures() == 3; })) << captures();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(page.requests().size(), 1u);

    // Unplugging the reader in the simulator must be reported by the program as an unplug.
    EXPECT_EQ(sim("DELETE", "/sim/readers/GRIAUL01").first, 204);
    EXPECT_TRUE(program->waitForOutput("sensor Desplugado idSensor: GRIAUL01", 10s)) << program->output();
}

} // namespace
