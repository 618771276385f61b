// SIGTERM while every edge is busy: REST and DataSnap requests, callbacks from the central server and an
// enrolment waiting for its finger are in flight when the program is told to stop. Each run must end
// with exit status 0 and nothing from the sanitizers: the parts a request still uses are freed only
// after the edges have stopped.
#include "ProgramProcess.h"
#include "testing/CentralTestServer.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::CentralTestServer;
using velmar::testing::ProgramProcess;
using velmar::testing::waitUntil;

namespace {

const std::string kSenha = "Sd4-e2e-shutdown";
const std::string kPlc = "0000000000004321";

// Repeats one kind of request until told to stop, counting the answers it got while the program ran.
class Load {
public:
    explicit Load(std::function<bool()> request)
        : thread_([this, request = std::move(request)] {
              while (!stop_) {
                  if (request())
                      ++answered_;
                  else // refused once the program is gone: pace the retries, nothing waits on them
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~Load() {
        stop_ = true;
        thread_.join();
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;
    int answered() const { return answered_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// Fifty runs in all, in batches that ctest schedules as separate entries beside the other suites.
constexpr int kBatches = 10;
constexpr int kRunsPerBatch = 5;

struct ShutdownEndToEnd : ::testing::TestWithParam<int> {
    velmar::testing::TempFolder tmp{"shutdown-e2e"};
    fs::path dir = tmp.path();
    velmar::testing::TestPage page;
    CentralTestServer central; // plain TCP: the link's TLS is tested on its own
    int port = -1;             // the ports the program reports it took, in each run
    int simPort = -1;

    void SetUp() override {
        central.senhaEsperada(kSenha);
        fs::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=1\nFALA_SEMPRE_DIRETO=0\nSERVIDOR_PXY=127.0.0.1\nPORTA_PXY=" << central.port()
            << "\nPXY_TLS=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\n";
        ::setenv("VELMARSRV_CENTRAL_PASSWORD", kSenha.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("VELMARSRV_CENTRAL_PASSWORD"); }

    bool rest(const std::string& path, const std::string& body) {
        velmar::testing::TestClient c("127.0.0.1", port);
        c.setTimeout(3s);
        const auto res = c.Post(path, body, "application/x-www-form-urlencoded");
        return res && res->status == 200;
    }
    bool dataSnap(const std::string& path) {
        velmar::testing::TestClient c("127.0.0.1", port);
        c.setTimeout(3s);
        const auto res = c.Get(path);
        return res && res->status == 200;
    }
    int sim(const std::string& method, const std::string& path, const json& body = nullptr) {
        velmar::testing::TestClient c("127.0.0.1", simPort);
        const auto res = method == "GET" ? c.Get(path) : c.Post(path, body.dump(), "application/json");
        return res ? res->status : 0;
    }
    static std::string sanitizerReport(const std::string& errors) {
        for (const char* mark : {"AddressSanitizer", "ThreadSanitizer", "LeakSanitizer", "runtime error:"})
            if (const auto at = errors.find(mark); at != std::string::npos)
                return errors.substr(at > 200 ? at - 200 : 0, 2000);
        return {};
    }
};

TEST_P(ShutdownEndToEnd, SigtermWhileEveryEdgeIsBusyEndsCleanlyEveryTime) {
    // Each run starts the whole program under the sanitizers and waits for its sanitizer-checked exit;
    // the SIGTERM lands on a different mix of requests each time.
    for (int i = 0; i < kRunsPerBatch; ++i) {
        const int run = GetParam() * kRunsPerBatch + i;
        SCOPED_TRACE("run " + std::to_string(run));
        const std::size_t registrosAntes = central.conta("TCallbackSM.registra");
        ProgramProcess program(ProgramProcess::simulatedArgs(dir.string()));
        ASSERT_TRUE(program.waitForSimulatedPorts(port, simPort)) << program.output() << program.errors();
        ASSERT_EQ(sim("POST", "/sim/controllers", {{"serial", kPlc}}), 201);
        ASSERT_EQ(sim("POST", "/sim/readers", {{"serial", "LEITOR01"}}), 201);
        ASSERT_TRUE(program.waitForOutput("sensor Plugado idSensor: LEITOR01", 15s)) << program.output();
        ASSERT_TRUE(waitUntil([&] { return central.conta("TCallbackSM.registra") > registrosAntes; }, 15s))
            << program.output();
        ASSERT_TRUE(waitUntil([&] { return !central.callbackRegistrado().empty(); }, 15s))
            << program.output();
        {
            Load restLoad([&] {
                return rest("/metodos/comando",
                            "numeroSerie=" + kPlc + "&nRele=1&releTempo=1&texto=REST&textoTempo=0");
            });
            Load dataSnapLoad(
                [&] { return dataSnap("/datasnap/rest/metodos/comando/" + kPlc + "/0/0/DS/0"); });
            Load callbackLoad([&] {
                const auto r = central.enviaCallback(json{{"metodo", "comando"},
                                                          {"numeroSerie", kPlc},
                                                          {"nRele", 2},
                                                          {"releTempo", 1},
                                                          {"texto", "CENTRAL"},
                                                          {"txttempo", 0}},
                                                     2s);
                return r.has_value();
            });
            // An enrolment waits for a finger that never comes: it is in flight when the signal lands.
            Load enrolmentLoad([&] {
                return rest("/metodos/cadastraDigital", "nsLeitor=LEITOR01&numeroSerie=" + kPlc +
                                                            "&usuarioID=9" + std::to_string(run) +
                                                            "&idxDedo=1");
            });
            ASSERT_TRUE(waitUntil(
                [&] {
                    return restLoad.answered() > 0 && dataSnapLoad.answered() > 0 &&
                           callbackLoad.answered() > 0;
                },
                20s))
                << "the edges never answered: " << program.output();
            program.signal(SIGTERM);
            const int status = program.waitForExit(30s);
            EXPECT_EQ(status, 0) << program.errors();
            EXPECT_EQ(sanitizerReport(program.errors()), "");
            if (status != 0)
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ShutdownEndToEnd, ::testing::Range(0, kBatches));

} // namespace
