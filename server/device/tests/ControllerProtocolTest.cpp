/*
 * Checks the controller protocol's pure functions. Each output-report builder is compared byte for
 * byte with an all-zero report that has only the listed positions set. The line-write text is cut
 * to fit the report. The serial number is read from a fixed byte range of a reply and rendered as
 * text.
 */
#include "device/ControllerProtocol.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmar;
using namespace velmar::controller;

namespace {

// One expected report: the name labels a failure, and nonZero maps byte positions to values, so
// every position not listed must be zero.
struct ReportCase {
    const char* name;
    HidReport report;
    std::map<std::size_t, std::uint8_t> nonZero;
};

TEST(ControllerProtocol, OutputReportsCarryExactlyTheirBytes) {
    const std::vector<ReportCase> cases = {
        {"reset", resetReport(), {{1, 0x0A}, {3, 0x00}, {4, 0xFF}}},
        {"keypad enable", keypadEnableReport(), {{1, 0x0A}, {3, 0x03}, {4, 0xAA}}},
        {"relay 1 toggle", relayToggleReport(1), {{1, 0x0A}, {3, 0x42}, {4, 0x36}}},
        {"relay 2 toggle", relayToggleReport(2), {{1, 0x0A}, {3, 0xAB}, {4, 0x2D}}},
        {"relay 1 pulse 300",
         relayPulseReport(1, 300),
         {{1, 0x0A}, {3, 0xA9}, {4, 0x0A}, {25, 0x2C}, {26, 0x01}}},
        {"relay 2 pulse 300",
         relayPulseReport(2, 300),
         {{1, 0x0A}, {3, 0xAA}, {4, 0x0A}, {27, 0x2C}, {28, 0x01}}},
        {"pulse keeps low 16 bits",
         relayPulseReport(2, 0x12345),
         {{1, 0x0A}, {3, 0xAA}, {4, 0x0A}, {27, 0x45}, {28, 0x23}}},
        {"negative pulse time",
         relayPulseReport(1, -1),
         {{1, 0x0A}, {3, 0xA9}, {4, 0x0A}, {25, 0xFF}, {26, 0xFF}}},
        {"serial request", serialRequestReport(), {{1, 0x0A}, {3, 0xA7}, {4, 0x0A}}},
        {"line write",
         lineWriteReport(3, "AB"),
         {{1, 0x0A}, {3, 0x04}, {4, 0xFF}, {5, 3}, {6, 1}, {7, 'A'}, {8, 'B'}}},
    };
    for (const ReportCase& c : cases) {
        // Value-initialised, so the expected report starts all zero and any stray byte in the
        // built report fails the comparison.
        HidReport expected{};
        for (auto [at, value] : c.nonZero)
            expected[at] = value;
        EXPECT_EQ(c.report, expected) << c.name;
    }
}

TEST(ControllerProtocol, LineWriteHoldsAtMost58Characters) {
    const std::string text(70, 'x');
    const HidReport report = lineWriteReport(1, text);
    // The text fills every byte from 7 to the end of the report, so the 70-character input is cut
    // and nothing past the report is written.
    for (std::size_t i = 7; i < kHidReportSize; ++i)
        EXPECT_EQ(report[i], 'x') << i;
    EXPECT_EQ(kMaxLineText, 58u);
}

TEST(ControllerProtocol, SerialNumberJoinsTheDecimalBytes) {
    HidReport reply{};
    reply[13] = 0;
    reply[14] = 12;
    reply[15] = 255;
    reply[16] = 7;
    reply[12] = 9;  // not part of it
    reply[29] = 99; // nor this
    // Bytes 13 to 28 are each written in decimal without padding and joined: 0, 12, 255, 7 and
    // twelve zeros give "0"+"12"+"255"+"7"+"000000000000".
    EXPECT_EQ(serialNumberOf(reply), "0122557000000000000");
    for (std::size_t i = 13; i <= 28; ++i)
        reply[i] = 255;
    // Sixteen bytes of 255 give three digits each, 16 × 3 = 48 characters.
    EXPECT_EQ(serialNumberOf(reply).size(), 48u);
}

} // namespace
