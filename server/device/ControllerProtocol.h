// The controller's report layout: builders for every output report and the input report's byte map.
#pragma once

#include "hid/HidLibrary.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::controller {

// A HID device is one of our controllers when it carries these identifiers.
constexpr std::uint16_t kVendorId = 0x1781;
constexpr std::uint16_t kProductId = 0x07D0;

// The text field of a line write runs from byte 7 to byte 64.
constexpr std::size_t kLineTextOffset = 7;
constexpr std::size_t kMaxLineText = kHidReportSize - kLineTextOffset; // 58
constexpr std::size_t kLineWidth = 20;
constexpr int kLines = 4;

// Output report commands: byte 1 is always 0x0A, bytes 3 and 4 name the command.
constexpr std::uint8_t kCommandByte = 0x0A;
struct Command {
    std::uint8_t b3;
    std::uint8_t b4;
};
constexpr Command kLineWrite{0x04, 0xFF};
constexpr Command kReset{0x00, 0xFF};
constexpr Command kKeypadEnable{0x03, 0xAA};
constexpr Command kRelay1Toggle{0x42, 0x36};
constexpr Command kRelay2Toggle{0xAB, 0x2D};
constexpr Command kRelay1Pulse{0xA9, 0x0A};
constexpr Command kRelay2Pulse{0xAA, 0x0A};
constexpr Command kSerialRequest{0xA7, 0x0A};
constexpr std::size_t kRelay1PulseTimeByte = 25; // low byte; 26 is the high byte
constexpr std::size_t kRelay2PulseTimeByte = 27; // low byte; 28 is the high byte

// Input report bytes and their values.
constexpr std::size_t kRelay1StateByte = 10;
constexpr std::size_t kRelay2StateByte = 11;
constexpr std::size_t kKeyByte = 12;
constexpr std::size_t kSerialByte = 13;
constexpr std::size_t kSerialLength = 16;
constexpr std::size_t kSensor1Byte = 40;
constexpr std::size_t kSensor2Byte = 41;
constexpr std::uint8_t kRelay1On = 0xA1;
constexpr std::uint8_t kRelay1Off = 0xA2;
constexpr std::uint8_t kRelay2On = 0xD1;
constexpr std::uint8_t kRelay2Off = 0xD2;
constexpr std::uint8_t kSensor1Idle = 0xC1;
constexpr std::uint8_t kSensor1Triggered = 0xC3;
constexpr std::uint8_t kSensor2Idle = 0xC2;
constexpr std::uint8_t kSensor2Triggered = 0xC4;

bool isCommand(const HidReport& report, Command command);

// Line write for line 1 to 4; text holds one byte per character and is cut to its first 58 bytes.
HidReport lineWriteReport(int line, std::string_view bytes);
HidReport resetReport();
HidReport keypadEnableReport();
// Relay 1, or relay 2 for any other number.
HidReport relayToggleReport(int relay);
// The time goes out as its low 16 bits, low byte first, unscaled.
HidReport relayPulseReport(int relay, int time);

// The longest pulse the report can carry, in the controller's own unit.
constexpr int kMaxRelayPulseTime = 0xFFFF;

// What a relay time asked for by a client becomes. Cut to 16 bits, -5 would be a pulse of 65 531 and
// 600 000 one of 10 176, so: 0 or less pulses nothing, anything longer than the report carries is
// clamped to kMaxRelayPulseTime.
struct RelayPulseTime {
    enum class Kind { Pulse, None, Clamped };
    Kind kind;
    int time; // what goes out when kind is Pulse or Clamped
};
RelayPulseTime relayPulseTime(int requested);
HidReport serialRequestReport();

// The 16 serial bytes of a serial-number reply, each in decimal without leading zeros, joined.
std::string serialNumberOf(const HidReport& reply);

} // namespace velmar::controller
