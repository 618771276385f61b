// The simulator's reader routes over the simulated scanner library, loaded through the production loader.
#include "simulator/SimulatorServer.h"
#include "testing/TestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmar;
using nlohmann::json;

namespace {

struct SimulatorReadersTest : ::testing::Test {
    // The scanner library is kept in the fixture so TheLastFrameIsAPng can reach its f() and
    // simbolo directly.
    std::shared_ptr<BibliotecaScanner> scanner = BibliotecaScanner::carrega(SIM_SCANNER);
    std::shared_ptr<SimulatedReaders> readers = SimulatedReaders::over(scanner);
    // The server gets a fresh HID library and the readers built over the loaded scanner library;
    // SetUp starts it on port 0, a free port.
    SimulatorServer server{std::make_shared<SimulatedHidLibrary>(), readers};
    std::unique_ptr<velmar::testing::TestClient> client;

    void SetUp() override {
        ASSERT_TRUE(readers);
        // Leftover readers are unplugged before the server starts, so list sizes and generated ids
        // start from an empty bus.
        for (const auto& r : readers->list())
            readers->unplug(r.id);
        std::string error;
        ASSERT_TRUE(server.start(0, error)) << error;
        client = std::make_unique<velmar::testing::TestClient>("127.0.0.1", server.port());
        client->setTimeout(std::chrono::seconds(5));
    }
    void TearDown() override {
        for (const auto& r : readers->list())
            readers->unplug(r.id);
    }
    velmar::testing::TestResult post(const std::string& path, const json& body) {
        return client->Post(path, body.dump(), "application/json");
    }
};

TEST_F(SimulatorReadersTest, PlugPlaceAFingerAndUnplug) {
    // A plug answers 201 with id, default make futronic and interface 0, plus a Location pointing
    // at the new reader. A second plug of the same serial gets 409.
    auto res = post("/sim/readers", {{"serial", "ABCD1234"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << res->body;
    EXPECT_EQ(json::parse(res->body), (json{{"id", "ABCD1234"}, {"make", "futronic"}, {"interface", 0}}));
    EXPECT_EQ(res->header("Location"), "/sim/readers/ABCD1234");
    EXPECT_EQ(post("/sim/readers", {{"serial", "ABCD1234"}})->status, 409);

    // unreadable true plugs a reader with no serial of its own; the test expects the generated id
    // SEM_SERIE_001, and the listing shows its serial as null.
    res = post("/sim/readers", {{"unreadable", true}});
    ASSERT_EQ(res->status, 201);
    EXPECT_EQ(json::parse(res->body)["id"], "SEM_SERIE_001");

    // A finger with quality 90 shows up under "finger". No capture has run, so "frame" is null and
    // frame.png answers 404.
    EXPECT_EQ(post("/sim/readers/ABCD1234/finger", {{"finger", "ana-polegar"}, {"quality", 90}})->status,
              204);
    res = client->Get("/sim/readers/ABCD1234");
    ASSERT_EQ(res->status, 200);
    const json r = json::parse(res->body);
    EXPECT_EQ(r["serial"], "ABCD1234");
    EXPECT_EQ(r["interface"], 0);
    EXPECT_EQ(r["diodes"], (json{{"green", 0}, {"red", 0}}));
    EXPECT_EQ(r["finger"], (json{{"name", "ana-polegar"}, {"quality", 90}}));
    EXPECT_TRUE(r["frame"].is_null());
    EXPECT_EQ(client->Get("/sim/readers/ABCD1234/frame.png")->status, 404);
    EXPECT_EQ(client->Delete("/sim/readers/ABCD1234/finger")->status, 204);
    EXPECT_TRUE(json::parse(client->Get("/sim/readers/ABCD1234")->body)["finger"].is_null());

    const json lista = json::parse(client->Get("/sim/readers")->body);
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_TRUE(lista[1]["serial"].is_null());
    // The first delete unplugs the reader; after that the same id gets 404 for both DELETE and
    // GET.
    EXPECT_EQ(client->Delete("/sim/readers/ABCD1234")->status, 204);
    EXPECT_EQ(client->Delete("/sim/readers/ABCD1234")->status, 404);
    EXPECT_EQ(client->Get("/sim/readers/ABCD1234")->status, 404);
}

TEST_F(SimulatorReadersTest, TheLastFrameIsAPng) {
    ASSERT_EQ(post("/sim/readers", {{"serial", "FRAME001"}})->status, 201);
    // A capture takes the frame the way the algorithm library does: through the frame source.
    scanner->f().ftrSetBaseInterface(0);
    ASSERT_TRUE(readers->placeFinger("FRAME001", "bia", 100));
    using LeQuadro = int32_t (*)(void*, void*);
    auto le = reinterpret_cast<LeQuadro>(scanner->simbolo("VelmarSimLeQuadro"));
    ASSERT_NE(le, nullptr);
    unsigned char quadro[256];
    ASSERT_EQ(le(nullptr, quadro), 0);
    auto res = client->Get("/sim/readers/FRAME001/frame.png");
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->header("Content-Type"), "image/png");
    ASSERT_GT(res->body.size(), 24u);
    // Bytes 1 to 3 of the PNG signature spell "PNG".
    EXPECT_EQ(res->body.substr(1, 3), "PNG");
    // Width and height in the header chunk: 320 x 480.
    const auto be32 = [&](std::size_t at) {
        // be32 reads four bytes as a big-endian unsigned number, the byte order PNG uses.
        return (static_cast<unsigned char>(res->body[at]) << 24) |
               (static_cast<unsigned char>(res->body[at + 1]) << 16) |
               (static_cast<unsigned char>(res->body[at + 2]) << 8) |
               static_cast<unsigned char>(res->body[at + 3]);
    };
    // Width sits at offset 16 and height at offset 20: after the 8-byte signature come the 4-byte
    // length and the 4-byte type of the header chunk.
    EXPECT_EQ(be32(16), 320);
    EXPECT_EQ(be32(20), 480);
    // Once a frame exists, the reader's "frame" field holds the path of its PNG.
    EXPECT_EQ(json::parse(client->Get("/sim/readers/FRAME001")->body)["frame"],
              "/sim/readers/FRAME001/frame.png");
}

TEST_F(SimulatorReadersTest, BadRequestsAndAFullBus) {
    struct Caso {
        json body;
        int status;
    };
    // Each of these bodies gets 400: no field, the short serial CURTO, a space, a slash, a numeric
    // serial, unreadable false, and a serial together with unreadable.
    for (const Caso& c :
         {Caso{json::object(), 400}, Caso{{{"serial", "CURTO"}}, 400}, Caso{{{"serial", "COM ESPA"}}, 400},
          Caso{{{"serial", "AB/D1234"}}, 400}, Caso{{{"serial", 12345678}}, 400},
          Caso{{{"unreadable", false}}, 400}, Caso{{{"serial", "ABCD1234"}, {"unreadable", true}}, 400}}) {
        auto res = post("/sim/readers", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body.dump();
    }
    // All refusals happen before anything is plugged, so the list is still empty.
    EXPECT_TRUE(readers->list().empty()) << "refused requests plug nothing";
    ASSERT_EQ(post("/sim/readers", {{"serial", "DEDO0001"}})->status, 201);
    // Each finger body gets 400: a missing name, an empty one, a 64-character one, quality 101 and
    // a text quality. A finger on an unknown reader gets 404 instead.
    for (const json& body :
         {json::object(), json{{"finger", ""}}, json{{"finger", std::string(64, 'x')}},
          json{{"finger", "a"}, {"quality", 101}}, json{{"finger", "a"}, {"quality", "alta"}}})
        EXPECT_EQ(post("/sim/readers/DEDO0001/finger", body)->status, 400) << body.dump();
    EXPECT_EQ(post("/sim/readers/NAOHA000/finger", {{"finger", "a"}})->status, 404);

    // DEDO0001 is already plugged, so the loop starts at 1. Its 127 plugs bring the bus to 128
    // readers, and the 129th plug, CHEIO001, gets 507.
    for (int i = 1; i < 128; ++i)
        ASSERT_EQ(post("/sim/readers", {{"unreadable", true}})->status, 201) << i;
    auto res = post("/sim/readers", {{"serial", "CHEIO001"}});
    EXPECT_EQ(res->status, 507);
}

// A SimulatorApi built with no readers answers the reader routes with 503.
TEST(SimulatorWithoutReadersTest, ReaderRoutesSayThereAreNone) {
    SimulatorApi api(std::make_shared<SimulatedHidLibrary>());
    EXPECT_EQ(api.handle({"GET", "/sim/readers", "", "", ""}).status, 503);
}

} // namespace
