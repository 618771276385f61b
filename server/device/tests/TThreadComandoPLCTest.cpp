/*
 * Tests the per-controller command queue behind comando against a simulated HID controller. Each
 * command pulses a relay, then shows its text. A text with a time holds the queue until that time
 * ends and the current default message comes back. The QueueTest fixture plugs one controller,
 * binds it, sets a default message and clears the recorded reports, so each test sees only what
 * its own commands sent. Tests wait on the simulator's recorded reports and pulses, or on the
 * queue's count of finished commands, rather than sleeping for fixed times.
 */
#include "DeviceFixture.h"

#include "device/TThreadComandoPLC.h"

#include "testing/LogRecorder.h"

#include <algorithm>
#include <future>
#include <limits>
#include <optional>

using namespace velmar;
using namespace velmar::controller;
using namespace velmar::testing;

namespace {

// Serial number of the one simulated controller each test plugs and binds; it also starts every
// expected log line.
const std::string kSerie = "0000000000000077";

struct QueueTest : DeviceFixture {
    HidHandle h = 0;
    TVelmar* plc = nullptr;
    void SetUp() override {
        DeviceFixture::SetUp();
        h = plug(kSerie);
        plc = &bind(kSerie);
        plc->setMsgPadraoLinha1("PADRAO");
        // Cleared after binding and setMsgPadraoLinha1, so neither the binding reports nor the
        // default message's writes count in a test's reports or lineWrites tallies.
        sim->clearReports(h);
    }
    std::string line(int n) { return sim->displayLine(h, n); }
    // Display lines read back blank-filled to 20 characters, so callers pass texts of at most 20
    // characters.
    static std::string padded(const std::string& s) { return s + std::string(20 - s.size(), ' '); }
    // Every command handed in so far has been carried out to its end.
    bool done(std::size_t commands) { return plc->ThreadComandoPLC().concluidos() == commands; }
};

TEST_F(QueueTest, ThePulseGoesOutBeforeTheText) {
    plc->comando(1, 300, "ABRIR", 0);
    ASSERT_TRUE(waitUntil([&] { return line(1) == padded("ABRIR"); })) << "text shown";
    const auto reports = sim->reports(h);
    ASSERT_FALSE(reports.empty());
    // The first report after clearing is the pulse, so the relay fires before any line write of
    // the text.
    EXPECT_EQ(reports.front(), relayPulseReport(1, 300));
    EXPECT_EQ(sim->pulses(h).size(), 1u);
}

TEST_F(QueueTest, TimedTextsHoldUpTheQueue) {
    plc->comando(1, 5, "PRIMEIRO", 3000);
    plc->comando(1, 5, "SEGUNDO", 3000);
    // Each text holds the queue for 3000 ms, so the second pulse must wait; the 15 s wait leaves
    // room for that hold.
    ASSERT_TRUE(waitUntil([&] { return sim->pulses(h).size() == 2; }, 15s)) << "both pulses";
    const auto pulses = sim->pulses(h);
    const auto gap = pulses[1].steady - pulses[0].steady;
    // A 100 ms margin below the 3000 ms hold; the 8 s bound catches a queue that waited far longer
    // than the text's time.
    EXPECT_GE(gap, 2900ms);
    EXPECT_LT(gap, 8s);
    // The default message came back between the two texts.
    bool padraoAntesDoSegundo = false;
    bool segundoVisto = false;
    for (const auto& r : sim->reports(h)) {
        // Line-write reports carry the line number in byte 5 and the 20 text bytes from byte 7,
        // the layout TVelmarTest checks byte by byte.
        if (isCommand(r, kLineWrite) && r[5] == 1) {
            const std::string text(r.begin() + 7, r.begin() + 27);
            if (text == padded("PADRAO") && !segundoVisto)
                padraoAntesDoSegundo = true;
            if (text == padded("SEGUNDO"))
                segundoVisto = true;
        }
    }
    EXPECT_TRUE(padraoAntesDoSegundo);
    EXPECT_TRUE(segundoVisto);
}

TEST_F(QueueTest, TheDefaultMessageShownAfterATimedTextIsTheCurrentOne) {
    plc->comando(0, 0, "SEM CONEXAO PXY", 400);
    ASSERT_TRUE(waitUntil([&] { return line(1) == padded("SEM CONEXAO PXY"); }));
    plc->setMsgPadraoLinha1("NOVA");
    // 6 writes for the text, 6 for the new default message, 6 when the text's time is up.
    ASSERT_TRUE(waitUntil([&] { return lineWrites(h).size() >= 18; })) << "text time ended";
    EXPECT_EQ(line(1), padded("NOVA"));
    EXPECT_TRUE(sim->pulses(h).empty()) << "no relay touched";
    for (const auto& r : sim->reports(h))
        EXPECT_TRUE(isCommand(r, kLineWrite));
}

TEST_F(QueueTest, AnUntimedTextStaysAndAnEmptyTextLeavesTheDisplayAlone) {
    plc->comando(0, 0, "FICA", 0);
    ASSERT_TRUE(waitUntil([&] { return line(1) == padded("FICA"); }));
    // Relay 2 for 20 ms with an empty text: the relay fires and no line is written.
    plc->comando(2, 20, "", 0);
    // Only a command's own run puts the default message back: once both have ended, the display is final.
    ASSERT_TRUE(waitUntil([&] { return done(2); }));
    EXPECT_EQ(line(1), padded("FICA"));
    ASSERT_EQ(sim->pulses(h).size(), 1u);
    EXPECT_EQ(sim->pulses(h)[0].relay, 2);
    // Six writes, all from FICA (three blanks, then three lines, as escreveTexto writes them); the
    // empty text added none.
    EXPECT_EQ(lineWrites(h).size(), 6u);
}

TEST_F(QueueTest, AnOddRelayNumberIsSkippedButTheTextShown) {
    plc->comando(3, 100, "SO TEXTO", 0);
    // Relays 3 and -1 are outside 1 and 2: no pulse goes out, yet each command still counts as
    // done.
    plc->comando(-1, 100, "", 0);
    ASSERT_TRUE(waitUntil([&] { return done(2); }));
    EXPECT_EQ(line(1), padded("SO TEXTO"));
    EXPECT_TRUE(sim->pulses(h).empty());
    plc->comando(1, 1, "", 0);
    // A valid pulse afterwards shows the rejected relay numbers did not stall the queue.
    EXPECT_TRUE(waitUntil([&] { return sim->pulses(h).size() == 1; })) << "the queue still runs";
}

TEST_F(QueueTest, RelayTimesOutsideWhatTheControllerTakesAreDroppedOrClampedAndLogged) {
    LogRecorder log;
    struct Case {
        int releTempo;
        std::optional<int> pulse; // none: the relay is not touched
        std::string logged;       // start of the log line, empty for none
    };
    // Zero and negative times, down to INT_MIN, leave relay 1 untouched and log "nao acionado"; 1
    // to kMaxRelayPulseTime go out unchanged; anything above is clamped, e.g. 600000 goes out as a
    // 65535 pulse and logs "limitado a 65535".
    const std::vector<Case> cases = {
        {-5, std::nullopt, kSerie + "> releTempo -5: rele 1 nao acionado"},
        {-1, std::nullopt, kSerie + "> releTempo -1: rele 1 nao acionado"},
        {std::numeric_limits<int>::min(), std::nullopt,
         kSerie + "> releTempo -2147483648: rele 1 nao acionado"},
        {0, std::nullopt, kSerie + "> releTempo 0: rele 1 nao acionado"},
        {1, 1, ""},
        {kMaxRelayPulseTime, kMaxRelayPulseTime, ""},
        {kMaxRelayPulseTime + 1, kMaxRelayPulseTime, kSerie + "> releTempo 65536 limitado a 65535"},
        {600000, kMaxRelayPulseTime, kSerie + "> releTempo 600000 limitado a 65535"},
        {std::numeric_limits<int>::max(), kMaxRelayPulseTime,
         kSerie + "> releTempo 2147483647 limitado a 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releTempo);
        sim->clearReports(h);
        const std::size_t before = sim->pulseCount(h);
        // Log lines from before this case are sliced off below, so only this case's logging is
        // checked.
        const std::size_t linesBefore = log.texts().size();
        ASSERT_TRUE(plc->comando(1, c.releTempo, "T" + std::to_string(c.releTempo), 0));
        // The same queue runs a marker pulse after it: once that is out, the command is done.
        ASSERT_TRUE(plc->comando(2, 77, "", 0));
        // Relay 1's pulse, if any, leaves before relay 2's marker in the same queue, so seeing the
        // marker means this case is finished.
        ASSERT_TRUE(waitUntil([&] { return sim->pulseCount(h) > before && sim->lastPulse(h)->relay == 2; }));
        const auto pulses = sim->pulses(h);
        std::vector<int> relay1;
        // Starts at the first pulse recorded since before (the count difference taken back from
        // the end of the list) and keeps only relay 1's times.
        for (std::size_t i = pulses.size() - (sim->pulseCount(h) - before); i < pulses.size(); ++i)
            if (pulses[i].relay == 1)
                relay1.push_back(pulses[i].time);
        EXPECT_EQ(relay1, c.pulse ? std::vector<int>{*c.pulse} : std::vector<int>{});
        EXPECT_EQ(line(1), padded("T" + std::to_string(c.releTempo))) << "the text shows all the same";
        const auto texts = log.texts();
        const std::vector<std::string> novas(texts.begin() + static_cast<long>(linesBefore), texts.end());
        if (c.logged.empty())
            EXPECT_TRUE(std::none_of(novas.begin(), novas.end(), [](const std::string& t) {
                return t.find("releTempo") != std::string::npos;
            }));
        else
            EXPECT_TRUE(std::any_of(novas.begin(), novas.end(), [&](const std::string& t) {
                return t.starts_with(c.logged);
            })) << (novas.empty() ? "nothing logged" : novas.front());
    }
}

TEST_F(QueueTest, CommandsKeepTheirOrder) {
    for (int i = 1; i <= 20; ++i)
        plc->comando(i % 2 + 1, i, "", 0);
    ASSERT_TRUE(waitUntil([&] { return sim->pulses(h).size() == 20; }));
    const auto pulses = sim->pulses(h);
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(pulses[static_cast<std::size_t>(i - 1)].time, i);
        EXPECT_EQ(pulses[static_cast<std::size_t>(i - 1)].relay, i % 2 + 1);
    }
}

TEST_F(QueueTest, DestructionInTheMiddleOfATimedTextIsQuickAndShowsOffline) {
    plc->comando(1, 5, "LONGO", 60000);
    plc->comando(1, 5, "NUNCA", 60000);
    ASSERT_TRUE(waitUntil([&] { return line(1) == padded("LONGO"); }));
    // Clearing velmars destroys the controller while LONGO has about 60 s left; finishing within 5
    // s shows the wait on the text is cut short.
    auto done = std::async(std::launch::async, [&] { velmars.clear(); });
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "destruction blocked on the text";
    EXPECT_EQ(line(2), padded("OFFLINE"));
    // Only LONGO's pulse: NUNCA never ran.
    EXPECT_EQ(sim->pulses(h).size(), 1u);
}

TEST_F(QueueTest, UnplugWhileCommandsAreQueuedLosesThemQuietly) {
    plc->comando(1, 5, "A", 200);
    plc->comando(2, 5, "B", 200);
    sim->unplug(h);
    drain();
    // Both commands still count as done after the unplug, with at most A's pulse reaching the
    // simulator.
    ASSERT_TRUE(waitUntil([&] { return done(2); })) << "queue ran out";
    EXPECT_LE(sim->pulses(h).size(), 1u);
    velmars.clear();
}

} // namespace
