// Readers of both makes in one simulated world: the make chosen when a reader is plugged, shown in every
// reader's description, and refused when it is not one of the two.
#include "simulator/SimulatorApi.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmar;
using nlohmann::json;

namespace {

// Each test builds its readers over the scanner library loaded from SIM_SCANNER and its own
// SimulatorApi over a fresh HID library.
struct SimulatorReaderMakeTest : ::testing::Test {
    std::shared_ptr<SimulatedReaders> readers =
        SimulatedReaders::over(BibliotecaScanner::carrega(SIM_SCANNER));
    std::unique_ptr<SimulatorApi> api;

    void SetUp() override {
        ASSERT_TRUE(readers);
        // limpa unplugs every listed reader, both in SetUp and in TearDown, so each test starts
        // and ends with an empty reader list whatever another test left behind.
        limpa();
        api = std::make_unique<SimulatorApi>(std::make_shared<SimulatedHidLibrary>(), readers);
    }
    void TearDown() override { limpa(); }
    void limpa() {
        for (const auto& r : readers->list())
            readers->unplug(r.id);
    }
    SimulatorReply call(const std::string& method, const std::string& path, const json& body = nullptr) {
        return api->handle({method, path, body.is_null() ? "" : body.dump(), "127.0.0.1", ""});
    }
};

// The list keeps plug order: griaule first, then the default futronic. A serial number already
// plugged is refused with 409 even when a different make is asked for.
TEST_F(SimulatorReaderMakeTest, EachReaderHasTheMakeItWasPluggedWith) {
    SimulatorReply r = call("POST", "/sim/readers", {{"serial", "GRIAUL01"}, {"make", "griaule"}});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(json::parse(r.body), (json{{"id", "GRIAUL01"}, {"make", "griaule"}, {"interface", 0}}));
    r = call("POST", "/sim/readers", {{"serial", "FUTRON01"}});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(json::parse(r.body)["make"], "futronic") << "the default make";
    EXPECT_EQ(call("POST", "/sim/readers", {{"serial", "GRIAUL01"}, {"make", "futronic"}}).status, 409)
        << "one serial number, one reader, whatever its make";

    const json lista = json::parse(call("GET", "/sim/readers").body);
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0]["make"], "griaule");
    EXPECT_EQ(lista[1]["make"], "futronic");
    EXPECT_EQ(call("POST", "/sim/readers/GRIAUL01/finger", {{"finger", "ana"}}).status, 204);
    EXPECT_EQ(json::parse(call("GET", "/sim/readers/GRIAUL01").body)["finger"]["name"], "ana");
    EXPECT_EQ(call("DELETE", "/sim/readers/GRIAUL01").status, 204);
}

TEST_F(SimulatorReaderMakeTest, AnUnknownMakeIsRefusedAndPlugsNothing) {
    // Matching is exact and text-only: a capitalised name, an unknown name, a number, null and an
    // array all get 400 with "make" in the error text. No reader is left plugged.
    for (const json& make : {json("Griaule"), json("libfprint"), json(1), json(nullptr), json::array()}) {
        const SimulatorReply r = call("POST", "/sim/readers", {{"serial", "GRIAUL01"}, {"make", make}});
        EXPECT_EQ(r.status, 400) << make.dump();
        EXPECT_NE(r.body.find("make"), std::string::npos) << r.body;
    }
    EXPECT_TRUE(readers->list().empty());
}

} // namespace
