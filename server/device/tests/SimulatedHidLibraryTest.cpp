/*
 * Exercises the simulated HID library against the controller protocol. A fixture connects a
 * recording sink on a headless main loop. Each test plugs simulated controllers or foreign
 * devices, writes protocol reports to them, and checks the replies and the simulated state.
 * Notifications are queued to the loop and reach the sink only when the loop is drained, and
 * disconnect drops any that are still queued. The tests cover serial replies, key and sensor
 * reports, relay toggles and timed pulses, the display and keypad, mute and foreign devices, and
 * handles kept after unplug.
 */
#include "device/hid/SimulatedHidLibrary.h"
#include "base/HeadlessMainLoop.h"
#include "device/ControllerProtocol.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmar;
using namespace velmar::controller;
using namespace std::chrono_literals;
using velmar::testing::waitUntil;

namespace {

// Keeps every notification as a (kind, handle) pair, in the order the loop delivered them.
struct RecordingSink : HidNotificationSink {
    std::vector<std::pair<int, HidHandle>> seen;
    void hidNotification(int kind, HidHandle handle) override { seen.emplace_back(kind, handle); }
};

struct SimulatorTest : ::testing::Test {
    HeadlessMainLoop loop;
    SimulatedHidLibrary sim;
    RecordingSink sink;
    void SetUp() override { sim.connect(&sink, loop); }
    void TearDown() override { sim.disconnect(); }
    // Uses EXPECT rather than ASSERT, so a failed read is recorded but the test goes on with the
    // zero report.
    HidReport readOne(HidHandle h) {
        HidReport r{};
        EXPECT_TRUE(sim.read(h, r));
        return r;
    }
};

// A serial text must be exactly sixteen decimal digits. Too short, a non-digit, seventeen digits,
// and empty are each rejected with invalid_argument.
TEST_F(SimulatorTest, SixteenDigitTextsBecomeTheSerialBytes) {
    const HidHandle h = sim.plugController("0000000000001234");
    EXPECT_EQ(sim.controllerHandle("0000000000001234"), h);
    sim.write(h, serialRequestReport());
    const HidReport reply = readOne(h);
    EXPECT_EQ(serialNumberOf(reply), "0000000000001234");
    // No key was pressed, so the key byte of the serial reply stays zero.
    EXPECT_EQ(reply[12], 0);
    for (const char* bad : {"123", "000000000000123x", "00000000000012345", ""})
        EXPECT_THROW(sim.plugController(bad), std::invalid_argument) << bad;
    // Bytes not given are taken as zero, which gives the same text that serialNumberOf produces
    // for a reply with those four bytes first.
    EXPECT_EQ(SimulatedHidLibrary::serialText({0, 12, 255, 7}), "0122557000000000000");
}

TEST_F(SimulatorTest, NotificationsReachTheSinkOnTheLoopUntilDisconnect) {
    const HidHandle h = sim.plugController("1111111111111111");
    sim.setReadNotify(h, true);
    sim.pressKey(h, '5');
    sim.unplug(h);
    EXPECT_TRUE(sink.seen.empty()) << "delivered only on the main loop";
    loop.drain();
    // Kind 1 comes on plug, kind 4 for the key report once read notify is on, and kind 2 on
    // unplug, in that order.
    const std::vector<std::pair<int, HidHandle>> expected = {{1, h}, {4, h}, {2, h}};
    EXPECT_EQ(sink.seen, expected);

    sink.seen.clear();
    sim.plugController("2222222222222222");
    // The plug notification is still queued when disconnect runs, so draining afterwards delivers
    // nothing.
    sim.disconnect();
    loop.drain();
    EXPECT_TRUE(sink.seen.empty());
}

TEST_F(SimulatorTest, ConnectAnnouncesDevicesAlreadyPresent) {
    sim.disconnect();
    loop.drain();
    const HidHandle a = sim.plugController("1111111111111111");
    const HidHandle b = sim.plugForeignDevice(0x046D, 0xC31C);
    RecordingSink late;
    // Connect announces each present device, foreign ones included, as kind 1 in plug order.
    sim.connect(&late, loop);
    loop.drain();
    const std::vector<std::pair<int, HidHandle>> expected = {{1, a}, {1, b}};
    EXPECT_EQ(late.seen, expected);
    sim.disconnect();
}

TEST_F(SimulatorTest, KeyAndSensorReportsCarryCurrentRelayAndSensorBytes) {
    const HidHandle h = sim.plugController("1111111111111111");
    // A read with nothing queued still succeeds and returns a report built from the current relay
    // and sensor state, with no key.
    HidReport idle = readOne(h); // nothing waiting: the controller's current state
    EXPECT_EQ(idle[10], kRelay1Off);
    EXPECT_EQ(idle[11], kRelay2Off);
    EXPECT_EQ(idle[12], 0);
    EXPECT_EQ(idle[40], kSensor1Idle);
    EXPECT_EQ(idle[41], kSensor2Idle);

    sim.pressKey(h, '#');
    sim.write(h, relayToggleReport(2)); // after the key, before the read: the read shows it
    // The relay byte shows the toggle written after the key press, so relay state is filled in
    // when the report is read, not when the key is queued.
    HidReport key = readOne(h);
    EXPECT_EQ(key[12], '#');
    EXPECT_EQ(key[11], kRelay2On);

    sim.setSensor(h, 2, true);
    // Setting a sensor to the state it already has queues no second report, so only one sensor
    // report is read.
    sim.setSensor(h, 2, true); // no change, no report
    HidReport sensor = readOne(h);
    EXPECT_EQ(sensor[41], kSensor2Triggered);
    EXPECT_EQ(sensor[40], kSensor1Idle);
    EXPECT_EQ(sensor[12], 0);
    EXPECT_TRUE(sim.sensor(h, 2));
    EXPECT_FALSE(sim.sensor(h, 1));
}

TEST_F(SimulatorTest, RelaysToggleAndPulseForTheTimeValueInMilliseconds) {
    const HidHandle h = sim.plugController("1111111111111111");
    sim.write(h, relayToggleReport(1));
    EXPECT_TRUE(sim.relay(h, 1));
    sim.write(h, relayToggleReport(1));
    EXPECT_FALSE(sim.relay(h, 1));

    const auto before = std::chrono::system_clock::now();
    // The relay turns on at once. The pulse is recorded with its relay number, its time in
    // milliseconds, a wall-clock timestamp and a steady timestamp, and pulseCount and lastPulse
    // report the same pulse.
    sim.write(h, relayPulseReport(2, 150));
    EXPECT_TRUE(sim.relay(h, 2));
    const auto pulses = sim.pulses(h);
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_EQ(pulses[0].relay, 2);
    EXPECT_EQ(pulses[0].time, 150);
    EXPECT_GE(pulses[0].when, before);
    EXPECT_EQ(sim.pulseCount(h), 1u);
    ASSERT_TRUE(sim.lastPulse(h).has_value());
    EXPECT_EQ(sim.lastPulse(h)->steady, pulses[0].steady);
    EXPECT_TRUE(waitUntil([&] { return !sim.relay(h, 2); })) << "the pulse ends by itself";
}

TEST_F(SimulatorTest, DisplayKeypadAndResetFollowTheReports) {
    const HidHandle h = sim.plugController("1111111111111111");
    sim.write(h, lineWriteReport(2, "OLA"));
    // Display lines are padded to 20 characters: "OLA" plus 17 spaces.
    EXPECT_EQ(sim.displayLine(h, 2), "OLA                 ");
    sim.write(h, lineWriteReport(4, "\xC7"
                                    "123456789012345678901234"));
    // The display holds 20 characters. The Latin-1 byte becomes two UTF-8 bytes, so 19 digits
    // follow it and the rest of the text is dropped.
    EXPECT_EQ(sim.displayLine(h, 4), "\xC3\x87"
                                     "1234567890123456789"); // Latin-1 Ç, first 20 shown
    EXPECT_FALSE(sim.keypadEnabled(h));
    sim.write(h, keypadEnableReport());
    EXPECT_TRUE(sim.keypadEnabled(h));
    sim.write(h, resetReport());
    // Reset turns the keypad off again and is counted.
    EXPECT_FALSE(sim.keypadEnabled(h));
    EXPECT_EQ(sim.resetCount(h), 1);
    // Every written report is kept, including the reset: two line writes, the keypad enable and
    // the reset.
    EXPECT_EQ(sim.reports(h).size(), 4u);
}

TEST_F(SimulatorTest, MuteControllersAndForeignDevicesAnswerNothing) {
    const HidHandle mute = sim.plugController("1111111111111111", {.mute = true});
    HidReport r{};
    sim.write(mute, serialRequestReport());
    // A mute controller gives no reply to the serial request, so there is nothing to read.
    EXPECT_FALSE(sim.read(mute, r));
    sim.pressKey(mute, '7');
    ASSERT_TRUE(sim.read(mute, r)) << "a waiting key report is still delivered";
    EXPECT_EQ(r[12], '7');

    const HidHandle foreign = sim.plugForeignDevice(0x046D, 0xC31C);
    EXPECT_EQ(sim.getVendorID(foreign), 0x046D);
    // A foreign device still reports its vendor ID and counts as an item, but it cannot be read
    // and cannot take a key press.
    EXPECT_FALSE(sim.read(foreign, r));
    EXPECT_FALSE(sim.pressKey(foreign, '1'));
    EXPECT_EQ(sim.getItemCount(), 2);
    EXPECT_EQ(sim.serialNumber(mute), "1111111111111111");
    EXPECT_EQ(sim.serialNumber(foreign), "") << "a foreign device has no serial number";
    ASSERT_TRUE(sim.unplug(mute));
    EXPECT_EQ(sim.serialNumber(mute), "") << "an unplugged controller has no serial number";
}

TEST_F(SimulatorTest, UnpluggedHandlesKeepTheirIdentityButTakeNoTraffic) {
    const HidHandle h = sim.plugController("1111111111111111");
    const HidHandle other = sim.plugController("2222222222222222");
    ASSERT_TRUE(sim.unplug(h));
    // A second unplug of the same handle fails.
    EXPECT_FALSE(sim.unplug(h));
    EXPECT_EQ(sim.getVendorID(h), kVendorId);
    EXPECT_EQ(sim.getProductID(h), kProductId);
    HidReport r{};
    EXPECT_FALSE(sim.read(h, r));
    EXPECT_FALSE(sim.write(h, resetReport()));
    // The unplugged handle leaves the item list, so the other controller moves to index 0 and
    // index 1 gives 0.
    EXPECT_EQ(sim.getItemCount(), 1);
    EXPECT_EQ(sim.getItem(0), other);
    EXPECT_EQ(sim.getItem(1), 0u);
    const HidHandle again = sim.plugController("1111111111111111");
    EXPECT_NE(again, h) << "handles are never reused";
}

} // namespace
