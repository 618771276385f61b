// Fingerprints end to end on libfprint: the program started with CONFIG/LEITOR_DIGITAL=libfprint finds
// libfprint's virtual reader with storage, enrols a finger through /metodos/cadastraDigital while the test
// touches the reader, forwards the identified user to the processing page, and reports retries, errors
// and the reader's removal in the operator log.
#include "ProgramProcess.h"
#include "testing/LeitorVirtual.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::LeitorVirtual;
using velmar::testing::ProgramProcess;
using velmar::testing::ScriptedReply;
using velmar::testing::TestPage;

const std::string kLeitor = "virtual_device_storage-0";

std::size_t conta(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1))
        ++n;
    return n;
}

std::string codifica(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

struct LibfprintEndToEnd : ::testing::Test {
    velmar::testing::TempFolder dir{"fprint-e2e"};
    LeitorVirtual leitor{dir.str()};
    TestPage page;
    int port = -1; // the ports the program reports it took
    int simPort = -1;
    std::unique_ptr<ProgramProcess> program;

    void SetUp() override {
        std::filesystem::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\nLEITOR_DIGITAL=libfprint\n";
        page.reply(ScriptedReply{200, R"({"metodo":"nada"})"});
        program = std::make_unique<ProgramProcess>(std::vector<std::string>{
            "--headless", "--simulate", "--http-port", "0", "--sim-port", "0", "--data-dir", dir.str()});
        ASSERT_TRUE(program->waitForOutput("sensor Plugado idSensor: " + kLeitor, 30s))
            << "libfprint's virtual reader with storage did not appear (FP_VIRTUAL_DEVICE_STORAGE): the "
               "installed libfprint lacks its virtual devices\n"
            << program->output() << program->errors();
        port = program->httpPort();
        simPort = program->simulatorPort();
        ASSERT_GT(port, 0) << program->output() << program->errors();
        ASSERT_GT(simPort, 0) << program->output() << program->errors();
    }
    void TearDown() override {
        if (program) {
            program->signal(SIGTERM);
            EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
            EXPECT_TRUE(program->waitForOutput("VelmarSrv encerrando", 1s));
        }
    }
    std::string rest(const std::string& path, const std::string& body) {
        velmar::testing::TestClient c("127.0.0.1", port);
        c.setTimeout(30s);
        const auto res = c.Post(path, body, "application/x-www-form-urlencoded");
        if (!res)
            return "<no answer: " + res.error() + ">";
        const json j = json::parse(res->body, nullptr, false);
        if (j.is_object() && j.contains("resultado"))
            return j["resultado"].get<std::string>();
        // The template text keeps its line breaks inside the JSON string, which a strict parser refuses.
        const std::string antes = R"({"resultado":")", depois = R"("})";
        if (res->body.starts_with(antes) && res->body.ends_with(depois))
            return res->body.substr(antes.size(), res->body.size() - antes.size() - depois.size());
        return res->body;
    }
    // Waits until the program's output holds text at least n times.
    bool saida(const std::string& texto, std::size_t n = 1, std::chrono::milliseconds prazo = 60s) {
        return velmar::testing::waitUntil(
            [&] {
                program->waitForOutput("\x01", 20ms);
                return conta(program->output(), texto) >= n;
            },
            prazo);
    }
    std::string msg(const std::string& texto) { return "FingerMSG idSensor:" + kLeitor + " MSG: " + texto; }
    // Scans dedo and waits until the program has handled the capture.
    void identifica(const std::string& dedo) {
        const std::size_t antes = conta(program->output(), "Imagem Capturada idSensor: " + kLeitor);
        ASSERT_TRUE(leitor.envia("SCAN " + dedo)) << leitor.erro();
        ASSERT_TRUE(saida("Imagem Capturada idSensor: " + kLeitor, antes + 1)) << program->output();
    }
};

// One program run for the whole life of a reader of this make.
TEST_F(LibfprintEndToEnd, TimeOutEnrolIdentifyRetryErrorDeleteAndUnplug) {
    ASSERT_TRUE(saida(msg("Identificando entre 0 digital(is)"))) << program->output();

    // No touch within 5 s: "TIME OUT", and the reader identifies again.
    EXPECT_EQ(rest("/metodos/cadastraDigital", "nsLeitor=" + kLeitor + "&usuarioID=5&idxDedo=2"), "TIME OUT");
    identifica("dedo-5");
    EXPECT_TRUE(page.requests().empty());

    // The timed-out enrolment asked for the finger too: this one's request is the next.
    const std::size_t pedidos = conta(program->output(), msg("Cadastro: coloque o dedo 5 vez(es)"));
    auto cadastro = std::async(std::launch::async, [&] {
        return rest("/metodos/cadastraDigital", "nsLeitor=" + kLeitor + "&usuarioID=77&idxDedo=1");
    });
    ASSERT_TRUE(saida(msg("Cadastro: coloque o dedo 5 vez(es)"), pedidos + 1)) << program->output();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(leitor.envia("SCAN dedo-77")) << leitor.erro();
    ASSERT_EQ(cadastro.wait_for(60s), std::future_status::ready);
    const std::string texto = cadastro.get();
    EXPECT_NE(texto.find("\r\n"), std::string::npos) << texto;
    EXPECT_TRUE(std::filesystem::file_size(dir / "VelmarSrv/Digitais.bin") > 0);

    // The enrolled finger reaches the processing page like a keypad code.
    ASSERT_TRUE(saida(msg("Identificando entre 1 digital(is)"))) << program->output();
    identifica("dedo-77");
    ASSERT_TRUE(page.waitForRequests(1, 60s)) << program->output();
    EXPECT_EQ(page.requests().front().body, "info=77&nsLeitor=" + kLeitor + "&dispositivo=finger");

    // An unknown finger forwards nothing.
    identifica("dedo-desconhecido");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(page.requests().size(), 1u);

    // A retry and an error are the driver's messages; the reader goes on identifying.
    ASSERT_TRUE(leitor.envia("RETRY 0")) << leitor.erro();
    EXPECT_TRUE(saida(msg("Repita a leitura:"))) << program->output();
    ASSERT_TRUE(leitor.envia("ERROR 0")) << leitor.erro();
    EXPECT_TRUE(saida(msg("Erro na identificacao:"))) << program->output();
    identifica("dedo-77");
    ASSERT_TRUE(page.waitForRequests(2, 60s)) << program->output();

    // Deleted: nothing is forwarded any more.
    const std::size_t vazios = conta(program->output(), msg("Identificando entre 0 digital(is)"));
    EXPECT_EQ(rest("/metodos/excluiTodasDigitais", "usuarioID=77"), "OK");
    ASSERT_TRUE(saida(msg("Identificando entre 0 digital(is)"), vazios + 1)) << program->output();
    identifica("dedo-77");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(page.requests().size(), 2u);

    // The exported text imports again into the store.
    const std::size_t comUma = conta(program->output(), msg("Identificando entre 1 digital(is)"));
    EXPECT_EQ(rest("/metodos/cadastraTemplateDigital", "template=" + codifica(texto)), "OK");
    EXPECT_TRUE(saida(msg("Identificando entre 1 digital(is)"), comUma + 1)) << program->output();

    // The reader removed in the middle of a scan: the unplug event.
    ASSERT_TRUE(leitor.envia("UNPLUG")) << leitor.erro();
    EXPECT_TRUE(saida("sensor Desplugado idSensor: " + kLeitor)) << program->output();
    EXPECT_EQ(rest("/metodos/cadastraDigital", "usuarioID=5&idxDedo=2"), "NUMERO DE SERIE NAO ENCONTRADO");
}

} // namespace
