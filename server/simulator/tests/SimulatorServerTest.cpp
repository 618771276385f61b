/*
 * Drives the simulator over real HTTP on a loopback port and checks each effect twice: in the JSON
 * replies, and directly in the SimulatedHidLibrary the server was built over. The fixture starts
 * the server on port 0 in SetUp and keeps a client on 127.0.0.1. Its helpers plug controllers,
 * fetch JSON with status and content-type checks, and drain waiting key reports. Tests then act
 * either through the routes or by writing controller reports into the library, and read the result
 * back through GET or through library reads. Plug order, duplicates, keys, sensors, display,
 * relays, pulses, foreign HID devices, error replies, the body limit, the panel, loopback binding,
 * Host/Origin refusals, concurrent plugs and stop/restart are covered.
 */
#include "simulator/SimulatorServer.h"
#include "device/ControllerProtocol.h"

#include "testing/TestClient.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

using namespace velmar;
using namespace velmar::controller;
using nlohmann::json;

namespace {

// Builds a UTC time text with milliseconds in the same layout as a pulse's "at", so the two can be
// compared as text. For example, 5123 ms past a whole minute gives seconds 05 and fraction .123.
std::string isoNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // gmtime_r is the POSIX form that fills the caller's tm instead of shared static storage.
    gmtime_r(&secs, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

struct SimulatorServerTest : ::testing::Test {
    std::shared_ptr<SimulatedHidLibrary> sim = std::make_shared<SimulatedHidLibrary>();
    SimulatorServer server{sim};
    std::unique_ptr<velmar::testing::TestClient> client;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(0, error)) << error;
        ASSERT_GT(server.port(), 0);
        client = makeClient("127.0.0.1");
    }

    // Each caller gets its own client with a 5-second timeout: the threads of the concurrency
    // test, and the [::1] client.
    std::unique_ptr<velmar::testing::TestClient> makeClient(const std::string& host) {
        auto c = std::make_unique<velmar::testing::TestClient>(host, server.port());
        c->setTimeout(std::chrono::seconds(5));
        return c;
    }

    // Every request is sent as application/json. The extra headers let a test set its own Host or
    // Origin.
    velmar::testing::TestResult send(const std::string& method, const std::string& path,
                                     const std::string& body = {},
                                     const velmar::testing::TestClient::Headers& headers = {}) {
        return client->send(method, path, body, "application/json", headers);
    }

    // Returns a null json when there was no answer at all. Otherwise it also checks for status 200
    // and the JSON content type before parsing.
    json getJson(const std::string& path) {
        auto res = client->Get(path.c_str());
        EXPECT_TRUE(res) << path;
        if (!res)
            return json();
        EXPECT_EQ(res->status, 200) << path << ": " << res->body;
        EXPECT_EQ(res->header("Content-Type"), "application/json; charset=utf-8");
        return json::parse(res->body);
    }

    // Returns the serial from a 201 reply, or an empty text when there was no answer.
    std::string plug(const json& body) {
        auto res = send("POST", "/sim/controllers", body.dump());
        EXPECT_TRUE(res);
        if (!res)
            return {};
        EXPECT_EQ(res->status, 201) << res->body;
        return json::parse(res->body).value("serial", "");
    }

    // The key byte of every input report waiting, read as the controller code reads them.
    std::string waitingKeys(HidHandle h) {
        std::string keys;
        HidReport report{};
        // Reading stops at the first report whose key byte is 0, and that report is consumed. The
        // 100-key cap ends the loop if reports never stop.
        while (sim->read(h, report) && report[kKeyByte] != 0 && keys.size() < 100)
            keys.push_back(static_cast<char>(report[kKeyByte]));
        return keys;
    }
};

} // namespace

// Serials typed as text come back unchanged, in plug order, and a "mute" flag is accepted next to
// a serial.
TEST_F(SimulatorServerTest, PlugsBySerialAndByBytesInPlugOrderAndRefusesASecondPlug) {
    EXPECT_EQ(plug({{"serial", "0000000000001234"}}), "0000000000001234");
    json bytes = json::array({0, 12, 255, 7});
    for (int i = 0; i < 12; ++i)
        bytes.push_back(0);
    // Judging by these expectations, each byte is written in decimal and the texts are joined: "0"
    // + "12" + "255" + "7" + twelve "0"s gives 19 digits. Serials from bytes are therefore not
    // limited to 16 characters.
    EXPECT_EQ(plug({{"bytes", bytes}}), "0122557000000000000");
    EXPECT_EQ(plug({{"serial", "9000000000000009"}, {"mute", true}}), "9000000000000009");

    // The same serial number again, by text or by bytes that read the same, is refused.
    auto again = send("POST", "/sim/controllers", R"({"serial":"0000000000001234"})");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);
    EXPECT_NE(json::parse(again->body)["error"].get<std::string>().find("already plugged"),
              std::string::npos);
    // Twelve zeros then 1, 2, 3, 4 read as "0000000000001234", the serial plugged first, so this
    // plug also conflicts. The library still holds 3 devices.
    auto sameBytes = send("POST", "/sim/controllers", R"({"bytes":[0,0,0,0,0,0,0,0,0,0,0,0,1,2,3,4]})");
    ASSERT_TRUE(sameBytes);
    EXPECT_EQ(sameBytes->status, 409);
    EXPECT_EQ(sim->getItemCount(), 3);

    const json list = getJson("/sim/controllers");
    ASSERT_EQ(list.size(), 3u);
    auto raw = client->Get("/sim/controllers");
    ASSERT_TRUE(raw);
    // rfind with position 0 matches only at the start, so this checks that the body begins with
    // serial and then display.
    EXPECT_EQ(raw->body.rfind(R"([{"serial":"0000000000001234","display":[)", 0), 0u)
        << "documented field order";
    EXPECT_EQ(list[0]["serial"], "0000000000001234");
    EXPECT_EQ(list[1]["serial"], "0122557000000000000");
    EXPECT_EQ(list[2]["serial"], "9000000000000009");
    // A blank display line is 20 spaces; a new controller shows 4 of them, both relays off, the
    // keypad off and no pulses.
    const json blank = std::string(20, ' ');
    EXPECT_EQ(list[0]["display"], json::array({blank, blank, blank, blank}));
    EXPECT_EQ(list[0]["relays"], json::array({false, false}));
    EXPECT_EQ(list[0]["keypad"], false);
    EXPECT_EQ(list[0]["pulses"], json::array());
    EXPECT_EQ(getJson("/sim/controllers/0122557000000000000"), list[1]);

    // The mute option reached the library: the controller does not answer a serial request.
    const HidHandle mute = sim->controllerHandle("9000000000000009");
    ASSERT_NE(mute, 0u);
    // A muted controller leaves no reply to read after a serial request.
    sim->write(mute, serialRequestReport());
    HidReport r{};
    EXPECT_FALSE(sim->read(mute, r));

    // Unplugging leaves the order of the others.
    auto gone = client->Delete("/sim/controllers/0000000000001234");
    ASSERT_TRUE(gone);
    // Once unplugged, the controller has no handle (0). The remaining controllers keep their
    // relative order, and a second delete gets 404.
    EXPECT_EQ(gone->status, 204);
    EXPECT_EQ(sim->controllerHandle("0000000000001234"), 0u);
    const json after = getJson("/sim/controllers");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["serial"], "0122557000000000000");
    auto twice = client->Delete("/sim/controllers/0000000000001234");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->status, 404);
}

TEST_F(SimulatorServerTest, KeysArriveAsOneReportEachInOrderAndSensorsChangeState) {
    plug({{"serial", "1111111111111111"}});
    const HidHandle h = sim->controllerHandle("1111111111111111");
    auto res = send("POST", "/sim/controllers/1111111111111111/keys", R"({"keys":"1234#*09"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204) << res->body;
    // Each key arrives as its own input report, in the order sent. Digits, # and * are all
    // accepted.
    EXPECT_EQ(waitingKeys(h), "1234#*09");

    auto trip = send("PUT", "/sim/controllers/1111111111111111/sensors/2", R"({"triggered":true})");
    ASSERT_TRUE(trip);
    EXPECT_EQ(trip->status, 204) << trip->body;
    HidReport report{};
    // The sensor change arrives as a report with sensor 2 triggered and sensor 1 still idle; the
    // JSON shows sensors as [sensor 1, sensor 2].
    ASSERT_TRUE(sim->read(h, report));
    EXPECT_EQ(report[kSensor2Byte], kSensor2Triggered);
    EXPECT_EQ(report[kSensor1Byte], kSensor1Idle);
    EXPECT_EQ(getJson("/sim/controllers/1111111111111111")["sensors"], json::array({false, true}));

    auto release = send("PUT", "/sim/controllers/1111111111111111/sensors/2", R"({"triggered":false})");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->status, 204);
    EXPECT_FALSE(sim->sensor(h, 2));
}

TEST_F(SimulatorServerTest, ShowsDisplayAsLatin1RelaysKeypadAndPulses) {
    plug({{"serial", "2222222222222222"}});
    const HidHandle h = sim->controllerHandle("2222222222222222");
    // What the controller code sends: display bytes in Latin-1, a pulse of 300 on relay 1, relay 2 on.
    ASSERT_TRUE(sim->write(h, lineWriteReport(1, "\xC9tat \xFF ok")));
    ASSERT_TRUE(sim->write(h, lineWriteReport(4, "12345678901234567890XYZ")));
    ASSERT_TRUE(sim->write(h, keypadEnableReport()));
    ASSERT_TRUE(sim->write(h, relayToggleReport(2)));
    // before and after bracket the two pulse writes, so each pulse's "at" must fall between them.
    const std::string before = isoNow();
    ASSERT_TRUE(sim->write(h, relayPulseReport(1, 60000)));
    ASSERT_TRUE(sim->write(h, relayPulseReport(2, 300)));
    const std::string after = isoNow();

    const json c = getJson("/sim/controllers/2222222222222222");
    EXPECT_EQ(c["display"][0], "\u00C9tat \u00FF ok" + std::string(11, ' '));
    EXPECT_EQ(c["display"][1], std::string(20, ' '));
    EXPECT_EQ(c["display"][3], "12345678901234567890");
    EXPECT_EQ(c["keypad"], true);
    // Relay 1 reads on after its pulse, and relay 2 was toggled on before its own pulse.
    EXPECT_EQ(c["relays"], json::array({true, true}));
    ASSERT_EQ(c["pulses"].size(), 2u);
    EXPECT_EQ(c["pulses"][0]["relay"], 1);
    EXPECT_EQ(c["pulses"][0]["time"], 60000);
    EXPECT_EQ(c["pulses"][1]["relay"], 2);
    EXPECT_EQ(c["pulses"][1]["time"], 300);
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const json& pulse : c["pulses"]) {
        const std::string at = pulse["at"];
        EXPECT_TRUE(std::regex_match(at, iso)) << at;
        // ISO texts of one length sort as the moments they name.
        EXPECT_LE(before, at);
        EXPECT_LE(at, after);
    }

    // What the first line has shown stays readable after it is overwritten; other lines are not in it,
    // and only the last kFirstLineHistory texts are kept.
    EXPECT_EQ(c["firstLines"],
              json({{"writes", 1}, {"recent", {"\u00C9tat \u00FF ok" + std::string(11, ' ')}}}));
    // Starting from 1 write, more = kFirstLineHistory + 1 further writes make writes = more + 1.
    // The last kFirstLineHistory texts are TEXTO 2 through TEXTO more, so the first-ever text and
    // TEXTO 1 have dropped out.
    const std::size_t more = SimulatedHidLibrary::kFirstLineHistory + 1;
    for (std::size_t i = 1; i <= more; ++i)
        ASSERT_TRUE(sim->write(h, lineWriteReport(1, "TEXTO " + std::to_string(i))));
    const json shown = getJson("/sim/controllers/2222222222222222")["firstLines"];
    EXPECT_EQ(shown["writes"], more + 1);
    ASSERT_EQ(shown["recent"].size(), SimulatedHidLibrary::kFirstLineHistory);
    EXPECT_EQ(shown["recent"].front(), "TEXTO 2" + std::string(13, ' '));
    // Six characters, then the number, then 11 spaces: this makes 20 only while more has three
    // digits.
    EXPECT_EQ(shown["recent"].back(), "TEXTO " + std::to_string(more) + std::string(11, ' '));
}

TEST_F(SimulatorServerTest, PlugsAndUnplugsForeignHidDevicesApartFromControllers) {
    plug({{"serial", "3333333333333333"}});
    // A foreign device gets its own id and counts in the library's item count. It appears only
    // under /sim/hid, never in the controller list.
    auto res = send("POST", "/sim/hid", R"({"vendor":1133,"product":49948})");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << res->body;
    const HidHandle id = json::parse(res->body)["id"];
    EXPECT_EQ(sim->getVendorID(id), 1133);
    EXPECT_EQ(sim->getProductID(id), 49948);
    EXPECT_EQ(sim->getItemCount(), 2);
    EXPECT_EQ(getJson("/sim/controllers").size(), 1u) << "a foreign device is no controller";
    EXPECT_EQ(getJson("/sim/hid"), json::array({{{"id", id}, {"vendor", 1133}, {"product", 49948}}}));

    // The controller's identifiers make no foreign device, and a controller is not unplugged as one.
    auto ours = send("POST", "/sim/hid", json{{"vendor", kVendorId}, {"product", kProductId}}.dump());
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->status, 400);
    const HidHandle controllerId = sim->controllerHandle("3333333333333333");
    auto notForeign = client->Delete(("/sim/hid/" + std::to_string(controllerId)).c_str());
    ASSERT_TRUE(notForeign);
    EXPECT_EQ(notForeign->status, 404);
    EXPECT_NE(sim->controllerHandle("3333333333333333"), 0u);

    // Deleting the foreign device brings the item count back to 1, and a second delete gets 404.
    auto gone = client->Delete(("/sim/hid/" + std::to_string(id)).c_str());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 204);
    EXPECT_EQ(sim->getItemCount(), 1);
    auto twice = client->Delete(("/sim/hid/" + std::to_string(id)).c_str());
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->status, 404);
}

TEST_F(SimulatorServerTest, BadRequestsGetAClearErrorAndChangeNothing) {
    plug({{"serial", "4444444444444444"}});
    const HidHandle h = sim->controllerHandle("4444444444444444");
    const std::string c = "/sim/controllers/4444444444444444";
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        int status;
        const char* error;
    };
    // Each case pairs a request with its status and a piece of the error text. The table covers:
    // bodies that are not JSON or not an object, nesting past 64 levels, serial and bytes format,
    // using serial and bytes together, a wrong mute type, unknown controllers (404), key
    // characters, empty keys and more than 64 keys, sensor numbers other than 1 or 2, HID ids
    // outside 0 to 65535, unknown paths (404) and wrong methods (405).
    const std::vector<Case> cases = {
        {"POST", "/sim/controllers", "{\"serial\":", 400, "not valid JSON"},
        {"POST", "/sim/controllers", "[1,2]", 400, "JSON object"},
        {"POST", "/sim/controllers",
         R"({"serial":"5555555555555555","x":)" + std::string(20000, '[') + std::string(20000, ']') + "}",
         400, "nests deeper than 64 levels"},
        {"POST", "/sim/controllers", "{}", 400, "Missing field \"serial\""},
        {"POST", "/sim/controllers", R"({"serial":"123"})", 400, "exactly 16 digits"},
        {"POST", "/sim/controllers", R"({"serial":"55555555555555555"})", 400, "exactly 16 digits"},
        {"POST", "/sim/controllers", R"({"serial":"555555555555555x"})", 400, "exactly 16 digits"},
        {"POST", "/sim/controllers", R"({"serial":5555555555555555})", 400, "exactly 16 digits"},
        {"POST", "/sim/controllers", R"({"bytes":[1,2,3]})", 400, "16 whole numbers"},
        {"POST", "/sim/controllers", R"({"bytes":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,256]})", 400,
         "0 to 255"},
        {"POST", "/sim/controllers", R"({"bytes":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-1]})", 400,
         "0 to 255"},
        {"POST", "/sim/controllers", R"({"bytes":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,1.5]})", 400,
         "0 to 255"},
        {"POST", "/sim/controllers", R"({"bytes":"5555555555555555"})", 400, "array"},
        {"POST", "/sim/controllers", R"({"serial":"5555555555555555","bytes":[]})", 400, "not both"},
        {"POST", "/sim/controllers", R"({"serial":"5555555555555555","mute":1})", 400, "\"mute\""},
        {"GET", "/sim/controllers/5555555555555555", "", 404, "No plugged controller"},
        {"DELETE", "/sim/controllers/5555555555555555", "", 404, "No plugged controller"},
        {"POST", "/sim/controllers/5555555555555555/keys", R"({"keys":"1"})", 404, "No plugged controller"},
        {"PUT", "/sim/controllers/5555555555555555/sensors/1", R"({"triggered":true})", 404,
         "No plugged controller"},
        {"POST", c + "/keys", R"({"keys":"12a3"})", 400, "\"a\" is not a key"},
        {"POST", c + "/keys", R"({"keys":"12 3"})", 400, "\" \" is not a key"},
        {"POST", c + "/keys", R"({"keys":""})", 400, "empty"},
        {"POST", c + "/keys", R"({"keys":12})", 400, "\"keys\" must be a text"},
        {"POST", c + "/keys", json{{"keys", std::string(65, '1')}}.dump(), 400, "more than 64"},
        {"POST", c + "/keys", R"({"key":"1"})", 400, "Missing field \"keys\""},
        {"POST", c + "/keys", "1", 400, "JSON object"},
        {"PUT", c + "/sensors/3", R"({"triggered":true})", 400, "1 or 2"},
        {"PUT", c + "/sensors/0", R"({"triggered":true})", 400, "1 or 2"},
        {"PUT", c + "/sensors/x", R"({"triggered":true})", 400, "1 or 2"},
        {"PUT", c + "/sensors/1", R"({"triggered":"yes"})", 400, "true or false"},
        {"PUT", c + "/sensors/1", R"({})", 400, "Missing field \"triggered\""},
        {"POST", "/sim/hid", R"({"vendor":70000,"product":1})", 400, "0 to 65535"},
        {"POST", "/sim/hid", R"({"vendor":-1,"product":1})", 400, "0 to 65535"},
        {"POST", "/sim/hid", R"({"product":1})", 400, "Missing field \"vendor\""},
        {"DELETE", "/sim/hid/abc", "", 404, "No plugged foreign HID device"},
        {"DELETE", "/sim/hid/999", "", 404, "No plugged foreign HID device"},
        {"GET", "/sim/nothing", "", 404, "No such resource"},
        {"PUT", "/sim/controllers", "{}", 405, "not allowed"},
        {"DELETE", "/sim/controllers", "", 405, "not allowed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " " + k.path + " " + k.body);
        auto res = send(k.method, k.path, k.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status) << res->body;
        EXPECT_EQ(res->header("Content-Type"), "application/json; charset=utf-8");
        // Parsing with exceptions off yields a discarded value on bad JSON, so a non-JSON error
        // body fails is_object instead of throwing out of the loop.
        const json reply = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(reply.is_object()) << res->body;
        EXPECT_NE(reply.value("error", "").find(k.error), std::string::npos) << res->body;
    }
    auto notAllowed = send("PUT", "/sim/controllers", "{}");
    ASSERT_TRUE(notAllowed);
    // A 405 lists the methods the path does take.
    EXPECT_EQ(notAllowed->header("Allow"), "GET, POST");

    // Nothing changed: one controller, no key or sensor report waiting, sensors idle.
    EXPECT_EQ(sim->getItemCount(), 1);
    EXPECT_EQ(waitingKeys(h), "");
    HidReport report{};
    ASSERT_TRUE(sim->read(h, report));
    EXPECT_EQ(report[kSensor1Byte], kSensor1Idle);
    EXPECT_EQ(report[kSensor2Byte], kSensor2Idle);
}

TEST_F(SimulatorServerTest, RefusesOversizedBodiesWithAJsonError) {
    // kMaxBody ones plus the 13 characters around them exceed 65536 bytes. The HTTP layer refuses
    // the body before the API sees it, and its error hook still answers in JSON.
    const std::string huge = "{\"serial\":\"" + std::string(SimulatorServer::kMaxBody, '1') + "\"}";
    auto res = send("POST", "/sim/controllers", huge);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    const json reply = json::parse(res->body, nullptr, false);
    EXPECT_NE(reply.value("error", "").find("larger than 65536 bytes"), std::string::npos) << res->body;
    EXPECT_EQ(sim->getItemCount(), 0);
}

TEST_F(SimulatorServerTest, ServesTheSelfContainedPanel) {
    // /sim/ and /sim serve the same page, and / redirects with 302 to /sim/.
    auto res = client->Get("/sim/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<script>"), std::string::npos);
    EXPECT_NE(res->body.find("/sim/controllers"), std::string::npos);
    EXPECT_EQ(res->body.find("http://"), std::string::npos) << "no external resources";
    EXPECT_EQ(res->body.find("https://"), std::string::npos) << "no external resources";
    // The panel script must not contain innerHTML, so display texts from controllers are set as
    // text only and never parsed as markup.
    EXPECT_EQ(res->body.find("innerHTML"), std::string::npos) << "display texts are set as text only";
    auto bare = client->Get("/sim");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->body, res->body);
    auto root = client->Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 302);
    EXPECT_EQ(root->header("Location"), "/sim/");
}

TEST_F(SimulatorServerTest, ListensOnLoopbackAddressesOnly) {
    const std::vector<std::string> addresses = server.boundAddresses();
    ASSERT_FALSE(addresses.empty());
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(addresses[0], "127.0.0.1:" + port);
    for (const std::string& address : addresses)
        EXPECT_TRUE(address == "127.0.0.1:" + port || address == "[::1]:" + port) << address;

    if (addresses.size() > 1) { // machines without IPv6 run on 127.0.0.1 alone
        // When [::1] is bound, a client on it reaches the same routes.
        auto v6 = makeClient("::1");
        auto res = v6->Get("/sim/controllers");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
}

TEST_F(SimulatorServerTest, RefusesRequestsFromOtherSitesAndForeignHostNames) {
    // A foreign Host and a foreign Origin each get 403 before the plug happens, so the library
    // stays empty.
    auto rebound = send("POST", "/sim/controllers", R"({"serial":"6666666666666666"})",
                        {{"Host", "attacker.example:8091"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    auto crossSite = send("POST", "/sim/controllers", R"({"serial":"6666666666666666"})",
                          {{"Origin", "http://attacker.example"}});
    ASSERT_TRUE(crossSite);
    EXPECT_EQ(crossSite->status, 403);
    EXPECT_EQ(sim->getItemCount(), 0);

    const std::string port = std::to_string(server.port());
    for (const std::string& origin :
         {"http://127.0.0.1:" + port, "http://localhost:" + port, "http://[::1]:" + port}) {
        auto res = send("GET", "/sim/controllers", "", {{"Origin", origin}, {"Host", "LocalHost:" + port}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << origin;
    }
}

TEST_F(SimulatorServerTest, ConcurrentPlugsOfOneSerialNumberLetOnlyOneIn) {
    std::atomic<int> created{0};
    std::atomic<int> conflicts{0};
    std::vector<std::thread> threads;
    // Six threads, each with its own client, plug one serial at once. Exactly one gets 201 and the
    // other five get 409.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            auto c = makeClient("127.0.0.1");
            auto res = c->Post("/sim/controllers", R"({"serial":"7777777777777777"})", "application/json");
            if (res && res->status == 201)
                ++created;
            else if (res && res->status == 409)
                ++conflicts;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(conflicts.load(), 5);
    EXPECT_EQ(sim->getItemCount(), 1);
}

TEST_F(SimulatorServerTest, StopsRestartsAndReportsABusyPort) {
    const int port = server.port();
    // A second server over the same library cannot bind a port that is already in use. Its error
    // names the port, and it stays inactive.
    SimulatorServer other{sim};
    std::string error;
    EXPECT_FALSE(other.start(port, error));
    EXPECT_NE(error.find(std::to_string(port)), std::string::npos) << error;
    EXPECT_FALSE(other.isActive());
    // 65536 fails the range check in start, before any bind.
    EXPECT_FALSE(other.start(65536, error));
    EXPECT_NE(error.find("not a port number"), std::string::npos) << error;

    // After stop the server reports port 0 and no addresses, and a request on the old port gets no
    // answer.
    server.stop();
    EXPECT_FALSE(server.isActive());
    EXPECT_EQ(server.port(), 0);
    EXPECT_TRUE(server.boundAddresses().empty());
    EXPECT_FALSE(client->Get("/sim/controllers"));

    // The freed port can be bound again. The old client, still aimed at that port, now reaches the
    // other server.
    ASSERT_TRUE(other.start(port, error)) << error;
    auto res = client->Get("/sim/controllers");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}
