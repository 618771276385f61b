// Fingerprints end to end: the program started with --simulate, a reader plugged and fingers placed
// through the simulator API, enrolment through /metodos/cadastraDigital, and an enrolled finger opening
// the door through the processing page.
#include "FirstLineWatch.h"
#include "ProgramProcess.h"
#include "coordination/UrlEncoding.h"
#include "records/SqliteDatabase.h"
#include "testing/DamagedDatabase.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::ProgramProcess;
using velmar::testing::ScriptedReply;
using velmar::testing::TestPage;

namespace {

const std::string kPlc = "0000000000004321";

struct FingerEndToEnd : ::testing::Test {
    velmar::testing::TempFolder tmp{"finger-e2e"};
    fs::path dir = tmp.path();
    TestPage page;
    int port = -1; // the ports the program reports it took
    int simPort = -1;
    std::unique_ptr<ProgramProcess> program;

    // Runs before the program starts (files a test wants in the data folder).
    virtual void preparaPasta() {}

    void SetUp() override {
        fs::create_directories(dir / "VelmarSrv");
        preparaPasta();
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\n";
        page.reply(
            ScriptedReply{200, R"({"metodo":"comando","numeroSerie":")" + kPlc +
                                   R"(","nRele":1,"releTempo":3,"texto":"BEM VINDO","txttempo":3000})"});
        program = std::make_unique<ProgramProcess>(ProgramProcess::simulatedArgs(dir.string()));
        ASSERT_TRUE(program->waitForSimulatedPorts(port, simPort)) << program->output() << program->errors();
    }
    void TearDown() override {
        if (program) {
            program->signal(SIGTERM);
            EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
            program.reset();
        }
    }
    std::string rest(const std::string& path, const std::string& body) {
        velmar::testing::TestClient c("127.0.0.1", port);
        auto res = c.Post(path, body, "application/x-www-form-urlencoded");
        if (!res)
            return "<no answer>";
        const json j = json::parse(res->body, nullptr, false);
        if (j.is_object() && j.contains("resultado"))
            return j["resultado"].get<std::string>();
        // A template text holds line breaks as they are, which no JSON reader takes: the text stands
        // between the answer's fixed prefix and suffix.
        const std::string prefixo = "{\"resultado\":\"", sufixo = "\"}";
        if (res->body.starts_with(prefixo) && res->body.ends_with(sufixo))
            return res->body.substr(prefixo.size(), res->body.size() - prefixo.size() - sufixo.size());
        return res->body;
    }
    std::pair<int, json> sim(const std::string& method, const std::string& path, const json& body = nullptr) {
        velmar::testing::TestClient c("127.0.0.1", simPort);
        velmar::testing::TestResult res = method == "GET"    ? c.Get(path)
                                          : method == "POST" ? c.Post(path, body.dump(), "application/json")
                                                             : c.Delete(path);
        if (!res)
            return {0, json()};
        return {res->status, res->body.empty() ? json() : json::parse(res->body, nullptr, false)};
    }
    bool displayShows(const std::string& text, std::chrono::milliseconds timeout = 60s) {
        return velmar::testing::waitUntil(
            [&] { return firstLine.shownSince(sim("GET", "/sim/controllers/" + kPlc).second, text); },
            timeout);
    }
    // Texts the page or the program show for a few seconds: found even when the poll comes late.
    velmar::testing::FirstLineWatch firstLine;
    // Waits until a capture has asked LEITOR01 for a frame and found no finger, after this call: a finger
    // placed from then on is a new one, not the last one still held on the sensor. An enrolment waits for
    // an enrolment capture: the reader leaves identification a moment after the enrolment has begun (and
    // shown its prompt), and a finger placed in between would be taken by the identification still running.
    bool readerWaitsForAFinger(const std::string& purpose = "any") {
        const auto waits = [&] {
            const json r = sim("GET", "/sim/readers/LEITOR01").second;
            return r.is_object() && r.contains("waits") ? r["waits"][purpose].get<long>() : -1L;
        };
        const long before = waits();
        return before >= 0 && velmar::testing::waitUntil([&] { return waits() > before; }, 60s);
    }
    void plugAll() {
        ASSERT_EQ(sim("POST", "/sim/controllers", {{"serial", kPlc}}).first, 201);
        ASSERT_TRUE(displayShows("DIGITE SUA SENHA")) << program->output();
        const auto [status, r] = sim("POST", "/sim/readers", {{"serial", "LEITOR01"}});
        ASSERT_EQ(status, 201) << r.dump();
        EXPECT_EQ(r, (json{{"id", "LEITOR01"}, {"make", "futronic"}, {"interface", 0}}));
        ASSERT_TRUE(program->waitForOutput("sensor Plugado idSensor: LEITOR01", 60s)) << program->output();
    }
};

// One program run for the whole life of a reader of this make: enrolment, identification, deletion, the
// offline list, a time-out and the unplug.
TEST_F(FingerEndToEnd, EnrolIdentifyDeleteOfflineTimeOutAndUnplug) {
    plugAll();
    auto enrolment = std::async(std::launch::async, [&] {
        return rest("/metodos/cadastraDigital",
                    "nsLeitor=LEITOR01&numeroSerie=" + kPlc + "&usuarioID=77&idxDedo=1");
    });
    ASSERT_TRUE(displayShows("COLOQUE O DEDO")) << program->output();
    ASSERT_TRUE(readerWaitsForAFinger("enrolment"));
    EXPECT_EQ(
        sim("POST", "/sim/readers/LEITOR01/finger", {{"finger", "maria-indicador"}, {"quality", 100}}).first,
        204);
    ASSERT_EQ(enrolment.wait_for(60s), std::future_status::ready);
    const std::string texto = enrolment.get();
    EXPECT_NE(texto.find("\r\n"), std::string::npos) << texto;
    EXPECT_TRUE(displayShows("CADASTRAMENTO OK"));
    EXPECT_EQ(rest("/metodos/cadastraDigital", "nsLeitor=LEITOR01&usuarioID=77&idxDedo=1"),
              "DIGITAL JA CADASTRADA");
    const json reader = sim("GET", "/sim/readers/LEITOR01").second;
    EXPECT_EQ(reader["frame"], "/sim/readers/LEITOR01/frame.png");

    // The same finger again: identified, forwarded like a keypad code, and the page's reply opens the door.
    ASSERT_TRUE(readerWaitsForAFinger());
    sim("POST", "/sim/readers/LEITOR01/finger", {{"finger", "maria-indicador"}});
    ASSERT_TRUE(page.waitForRequests(1, 60s)) << program->output();
    EXPECT_EQ(page.requests().front().body, "info=77&nsLeitor=LEITOR01&dispositivo=finger");
    EXPECT_TRUE(displayShows("BEM VINDO"));
    const json plc = sim("GET", "/sim/controllers/" + kPlc).second;
    ASSERT_EQ(plc["pulses"].size(), 1u) << plc.dump();
    EXPECT_EQ(plc["pulses"][0]["relay"], 1);

    // Deleted: the finger forwards nothing any more.
    EXPECT_EQ(rest("/metodos/excluiTodasDigitais", "usuarioID=77"), "OK");
    ASSERT_TRUE(readerWaitsForAFinger());
    sim("POST", "/sim/readers/LEITOR01/finger", {{"finger", "maria-indicador"}});
    ASSERT_TRUE(velmar::testing::waitUntil(
        [&] { return sim("GET", "/sim/readers/LEITOR01").second["captures"] == 3; }, 60s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(page.requests().size(), 1u);

    // The text enrols the finger again.
    EXPECT_EQ(rest("/metodos/cadastraTemplateDigital", "template=" + velmar::encodeFormField(texto)), "OK");

    // The page cannot be reached: the offline list decides, keyed by the finger's reader (the default
    // reader when the entry was made without one).
    page.reply(ScriptedReply{500, "fora do ar"});
    auto offline = std::async(std::launch::async, [&] {
        return rest("/metodos/cadastraDigital",
                    "nsLeitor=LEITOR01&numeroSerie=" + kPlc + "&usuarioID=88&idxDedo=3");
    });
    ASSERT_TRUE(displayShows("COLOQUE O DEDO")) << program->output();
    ASSERT_TRUE(readerWaitsForAFinger("enrolment"));
    sim("POST", "/sim/readers/LEITOR01/finger", {{"finger", "jose-polegar"}});
    ASSERT_EQ(offline.wait_for(60s), std::future_status::ready);
    ASSERT_NE(offline.get(), "TIME OUT");
    EXPECT_EQ(
        rest("/metodos/listaOffline",
             "numeroSerie=" + kPlc + "&usuarioID=88&nRele=2&releTempo=4&texto=OFFLINE+OK&textoTempo=2000"),
        "OK");
    EXPECT_TRUE(program->waitForOutput("listaOffLine - ns:LEITOR01", 60s)) << program->output();
    ASSERT_TRUE(readerWaitsForAFinger());
    sim("POST", "/sim/readers/LEITOR01/finger", {{"finger", "jose-polegar"}});
    ASSERT_TRUE(page.waitForRequests(2, 60s)) << program->output();
    EXPECT_EQ(page.requests().back().body, "info=88&nsLeitor=LEITOR01&dispositivo=finger");
    EXPECT_TRUE(displayShows("OFFLINE OK")) << program->output();
    const json offlinePlc = sim("GET", "/sim/controllers/" + kPlc).second;
    ASSERT_FALSE(offlinePlc["pulses"].empty()) << offlinePlc.dump();
    EXPECT_EQ(offlinePlc["pulses"].back()["relay"], 2);

    // No finger within the enrolment's time, a reader that is not there, and the reader unplugged.
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(
        rest("/metodos/cadastraDigital", "nsLeitor=LEITOR01&numeroSerie=" + kPlc + "&usuarioID=5&idxDedo=2"),
        "TIME OUT");
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 4900ms);
    EXPECT_TRUE(displayShows("TEMPO ACABOU"));
    EXPECT_EQ(rest("/metodos/cadastraDigital", "nsLeitor=NAOEXISTE&usuarioID=5&idxDedo=2"),
              "NUMERO DE SERIE NAO ENCONTRADO");
    EXPECT_EQ(sim("DELETE", "/sim/readers/LEITOR01").first, 204);
    EXPECT_TRUE(program->waitForOutput("sensor Desplugado idSensor: LEITOR01", 60s)) << program->output();
    EXPECT_EQ(rest("/metodos/cadastraDigital", "usuarioID=5&idxDedo=2"), "NUMERO DE SERIE NAO ENCONTRADO");
}

} // namespace

namespace {

std::string leBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The program folder holds 20 enrolled fingers and full record files, each with a damaged page (200
// bytes overwritten past the first page, the header intact), as after a disk fault.
struct DamagedFilesEndToEnd : FingerEndToEnd {
    std::map<std::string, std::string> antes;

    void preparaPasta() override {
        const fs::path pasta = dir / "VelmarSrv";
        {
            // In WAL mode, as the program keeps them.
            velmar::SqliteDatabase db((pasta / "Digitais.bin").string());
            db.exec(
                "PRAGMA journal_mode=WAL; PRAGMA application_id=1447315783; CREATE TABLE Finger (sequencia "
                "INTEGER PRIMARY KEY, "
                "usuario VARCHAR(20), indiceDedo INTEGER, rigidez INTEGER, image BLOB, resolution INTEGER, "
                "tamanho INTEGER)");
            for (int i = 0; i < 20; ++i)
                db.exec(
                    "INSERT INTO Finger(usuario, indiceDedo, rigidez, image, resolution, tamanho) VALUES('" +
                    std::to_string(100 + i) + "', 1, 0, randomblob(320), 0, 320)");
            velmar::SqliteDatabase log((pasta / "logPLC.bin").string());
            log.exec("PRAGMA journal_mode=WAL; PRAGMA application_id=1447841607; CREATE TABLE tbLog (ID "
                     "INTEGER PRIMARY KEY NOT NULL, "
                     "horario DATETIME, usuarioID VARCHAR(50), nRele INTEGER, releTempo INTEGER, texto "
                     "VARCHAR(50), textoTempo INTEGER, metodo VARCHAR(15), nsPLC VARCHAR(48), nsLeitor "
                     "VARCHAR(48)); CREATE INDEX tbLog_horario ON tbLog(horario)");
            velmar::SqliteDatabase offline((pasta / "lstOffLinePLC.bin").string());
            offline.exec(
                "PRAGMA journal_mode=WAL; PRAGMA application_id=1447841606; CREATE TABLE tblstOffline "
                "(usuarioID TEXT, nRele "
                "INTEGER, releTempo INTEGER, texto VARCHAR(50), nsPLC VARCHAR(48), textoTempo INTEGER, "
                "nsLeitor VARCHAR(48)); CREATE UNIQUE INDEX tblstOffline_chave ON "
                "tblstOffline(usuarioID, nsLeitor)");
            for (int i = 0; i < 200; ++i) {
                log.exec("INSERT INTO tbLog(ID, horario, metodo, nsLeitor, nsPLC, texto) VALUES(" +
                         std::to_string(i + 1) + ", '2014-02-01 10:00:00.000', 'comando', '" + kPlc + "', '" +
                         kPlc + "', 'OLA')");
                offline.exec("INSERT INTO tblstOffline VALUES('" + std::to_string(500 + i) +
                             "', 1, 3, 'OLA', '" + kPlc + "', 3000, '" + kPlc + "')");
            }
        }
        for (const char* arquivo : {"Digitais.bin", "logPLC.bin", "lstOffLinePLC.bin"}) {
            velmar::testing::damageDatabasePage(pasta / arquivo, 2);
            antes[arquivo] = leBytes(pasta / arquivo);
        }
    }
};

} // namespace

// A damaged template file used to end the program at every start ("database disk image is malformed"
// from the matcher loading every row). It is refused and kept; the fingerprint module stays off and
// everything else works, the damaged record files included.
TEST_F(DamagedFilesEndToEnd, TheProgramStartsAndTheDoorsWork) {
    ASSERT_TRUE(program->waitForOutput("arquivo danificado", 60s)) << program->output();
    EXPECT_NE(program->output().find("Arquivo de digitais invalido: "), std::string::npos)
        << program->output();
    ASSERT_EQ(sim("POST", "/sim/controllers", {{"serial", kPlc}}).first, 201);
    ASSERT_TRUE(displayShows("DIGITE SUA SENHA")) << program->output();
    // A code typed on the keypad reaches the page, whose reply opens the door.
    EXPECT_EQ(sim("POST", "/sim/controllers/" + kPlc + "/keys", {{"keys", "1234#"}}).first, 204);
    ASSERT_TRUE(page.waitForRequests(1, 60s)) << program->output();
    ASSERT_TRUE(displayShows("BEM VINDO")) << program->output();
    EXPECT_EQ(sim("GET", "/sim/controllers/" + kPlc).second["pulses"].size(), 1u);
    EXPECT_EQ(rest("/metodos/comando", "numeroSerie=" + kPlc + "&nRele=2&releTempo=1&texto=OI&textoTempo=0"),
              "OK");
    EXPECT_EQ(rest("/metodos/cadastraTemplateDigital", "template=AAAA"), "ERRO DESCONHECIDO");
    EXPECT_EQ(rest("/metodos/obtemLog", "numeroSerie=&dataIni=01022014&dataFim=01022014"),
              "ERRO DESCONHECIDO");
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
    program.reset();
    for (const auto& [arquivo, bytes] : antes)
        EXPECT_EQ(leBytes(dir / "VelmarSrv" / arquivo), bytes) << arquivo << " was changed";
}
