// The controller's report layout.
#include "ControllerProtocol.h"

#include <algorithm>

namespace velmar::controller {

namespace {

// The report starts zeroed. Byte 1 marks it as a command, bytes 3 and 4 pick which one, and the
// callers fill any further bytes.
HidReport commandReport(Command command) {
    HidReport report{};
    report[1] = kCommandByte;
    report[3] = command.b3;
    report[4] = command.b4;
    return report;
}

} // namespace

bool isCommand(const HidReport& report, Command command) {
    return report[1] == kCommandByte && report[3] == command.b3 && report[4] == command.b4;
}

// The line number goes into byte 5 as its low byte, and byte 6 is always 0x01. The text is copied
// raw from kLineTextOffset and cut at kMaxLineText (58) bytes; any unused bytes after it stay
// zero.
HidReport lineWriteReport(int line, std::string_view bytes) {
    HidReport report = commandReport(kLineWrite);
    report[5] = static_cast<std::uint8_t>(line);
    report[6] = 0x01;
    const std::size_t n = std::min(bytes.size(), kMaxLineText);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), n, report.begin() + kLineTextOffset);
    return report;
}

HidReport resetReport() {
    return commandReport(kReset);
}

HidReport keypadEnableReport() {
    return commandReport(kKeypadEnable);
}

HidReport relayToggleReport(int relay) {
    return commandReport(relay == 1 ? kRelay1Toggle : kRelay2Toggle);
}

// Relay 1 uses bytes 25 and 26; any other number uses bytes 27 and 28. For example, 70000 & 0xFFFF
// is 4464 (0x1170), so byte 25 gets 0x70 and byte 26 gets 0x11.
HidReport relayPulseReport(int relay, int time) {
    HidReport report = commandReport(relay == 1 ? kRelay1Pulse : kRelay2Pulse);
    const std::size_t at = relay == 1 ? kRelay1PulseTimeByte : kRelay2PulseTimeByte;
    const auto value = static_cast<std::uint16_t>(static_cast<std::uint32_t>(time) & 0xFFFFu);
    report[at] = static_cast<std::uint8_t>(value & 0xFF);
    report[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return report;
}

// For example, 0 and -5 give None, 70000 gives Clamped with 65535, and 300 passes as a Pulse of
// 300.
RelayPulseTime relayPulseTime(int requested) {
    if (requested <= 0)
        return {RelayPulseTime::Kind::None, 0};
    if (requested > kMaxRelayPulseTime)
        return {RelayPulseTime::Kind::Clamped, kMaxRelayPulseTime};
    return {RelayPulseTime::Kind::Pulse, requested};
}

HidReport serialRequestReport() {
    return commandReport(kSerialRequest);
}

// For example, leading bytes 1, 0 and 255 produce "10255".
std::string serialNumberOf(const HidReport& reply) {
    std::string serial;
    for (std::size_t i = 0; i < kSerialLength; ++i)
        serial += std::to_string(reply[kSerialByte + i]);
    return serial;
}

} // namespace velmar::controller
