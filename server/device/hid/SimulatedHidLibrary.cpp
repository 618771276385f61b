// A HID library of virtual devices that play the controller's side of the report protocol.
#include "SimulatedHidLibrary.h"

#include "base/MainLoop.h"
#include "base/TextEncoding.h"
#include "device/ControllerProtocol.h"

#include <algorithm>
#include <stdexcept>

namespace velmar {

using namespace velmar::controller;

// Disconnecting here, before any member is destroyed, matters because table_ is destroyed before
// notifier_. Since disconnect waits for a delivery running on another thread, no sink callback is
// still running while the device table goes away.
SimulatedHidLibrary::~SimulatedHidLibrary() {
    notifier_.disconnect();
}

// --- HID library side ---

void SimulatedHidLibrary::connect(HidNotificationSink* sink, MainLoop& loop) {
    // The notifier is connected before the Plugged announcements are made, because notify drops
    // anything sent while no sink is connected.
    notifier_.connect(sink, loop);
    // pluggedHandles copies the order under the table lock, so notify runs without holding it.
    for (HidHandle handle : pluggedHandles())
        notifier_.notify(HidNotification::Plugged, handle);
}

void SimulatedHidLibrary::disconnect() {
    notifier_.disconnect();
}

// Counts only plugged devices (the order list), not every handle ever given out.
int SimulatedHidLibrary::getItemCount() {
    auto table = table_.lock();
    return static_cast<int>(table->order.size());
}

HidHandle SimulatedHidLibrary::getItem(int index) {
    auto table = table_.lock();
    // A negative index or one past the end gives 0, the null handle.
    if (index < 0 || static_cast<std::size_t>(index) >= table->order.size())
        return 0;
    return table->order[static_cast<std::size_t>(index)];
}

std::uint16_t SimulatedHidLibrary::getVendorID(HidHandle handle) {
    auto table = table_.lock();
    // The lookup is in devices, not order, so an unplugged handle still answers with its
    // identifiers. A handle never given out gives 0.
    auto it = table->devices.find(handle);
    return it == table->devices.end() ? 0 : it->second.vendorId;
}

std::uint16_t SimulatedHidLibrary::getProductID(HidHandle handle) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    return it == table->devices.end() ? 0 : it->second.productId;
}

bool SimulatedHidLibrary::read(HidHandle handle, HidReport& buffer) {
    auto table = table_.lock();
    // Foreign devices and unplugged handles read nothing.
    Device* device = table->pluggedController(handle);
    if (device == nullptr)
        return false;
    // The reply to a request comes before anything the keypad or sensors left waiting.
    if (device->serialReplyPending) {
        // The flag is cleared first, so each serial request yields exactly one reply.
        device->serialReplyPending = false;
        buffer = stateReport(*device);
        // The serial bytes overwrite a fresh state report starting at kSerialByte, so the relay
        // and sensor bytes in the reply stay current.
        std::copy(device->serial.begin(), device->serial.end(), buffer.begin() + kSerialByte);
        return true;
    }
    const MainLoop* loop = notifier_.loop();
    // Queued reports are held back from any thread other than the main loop while read notify is
    // on and a loop is connected. For example, a command thread reading during typing gets the
    // current state report, while the key stays queued for the loop's read.
    const bool reservedForLoop = device->readNotify && loop != nullptr && !loop->isLoopThread();
    if (!device->input.empty() && !reservedForLoop) {
        buffer = device->input.front();
        device->input.pop_front();
        // The relay bytes tell the state at the moment of reading.
        buffer[kRelay1StateByte] = relayOn(*device, 1) ? kRelay1On : kRelay1Off;
        buffer[kRelay2StateByte] = relayOn(*device, 2) ? kRelay2On : kRelay2Off;
        return true;
    }
    // A mute controller with nothing queued (or nothing it may take) reads nothing. Otherwise a
    // read never fails, because it falls back to the current state.
    if (device->options.mute)
        return false;
    buffer = stateReport(*device);
    return true;
}

bool SimulatedHidLibrary::write(HidHandle handle, const HidReport& buffer) {
    auto table = table_.lock();
    // Foreign devices accept writes too, and their reports are kept in the history.
    Device* device = table->plugged(handle);
    if (device == nullptr)
        return false;
    device->written.push_back(buffer);
    // The history is capped at kReportHistory: the 257th report pushes out the oldest.
    if (device->written.size() > kReportHistory)
        device->written.pop_front();
    // Only controllers act on what they receive.
    if (device->controller)
        carryOut(*device, buffer);
    return true;
}

void SimulatedHidLibrary::setReadNotify(HidHandle handle, bool on) {
    auto table = table_.lock();
    // A handle that is not plugged is ignored. unplug also switches read notify off.
    if (Device* device = table->plugged(handle))
        device->readNotify = on;
}

bool SimulatedHidLibrary::isReadNotifyEnabled(HidHandle handle) {
    auto table = table_.lock();
    Device* device = table->plugged(handle);
    return device != nullptr && device->readNotify;
}

// --- Control side ---

HidHandle SimulatedHidLibrary::plugController(const SerialBytes& serial, SimulatedControllerOptions options) {
    Device device;
    device.vendorId = kVendorId;
    device.productId = kProductId;
    device.controller = true;
    device.serial = serial;
    device.options = options;
    return plug(std::move(device));
}

HidHandle SimulatedHidLibrary::plugController(std::string_view sixteenDigits,
                                              SimulatedControllerOptions options) {
    // Accepts exactly kSerialLength characters, all decimal digits. For example,
    // "0000000000001234" passes, while "123" or a text containing a letter throws.
    if (sixteenDigits.size() != kSerialLength ||
        !std::all_of(sixteenDigits.begin(), sixteenDigits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::invalid_argument("SimulatedHidLibrary: a serial number text must have exactly 16 digits");
    SerialBytes serial{};
    for (std::size_t i = 0; i < kSerialLength; ++i)
        serial[i] = static_cast<std::uint8_t>(sixteenDigits[i] - '0');
    return plugController(serial, options);
}

HidHandle SimulatedHidLibrary::plugForeignDevice(std::uint16_t vendorId, std::uint16_t productId) {
    Device device;
    device.vendorId = vendorId;
    device.productId = productId;
    // A device that happens to carry our identifiers is a controller, whatever the caller meant.
    device.controller = vendorId == kVendorId && productId == kProductId;
    return plug(std::move(device));
}

// Handles come from a counter that starts at 1 and only grows, so 0 is never given out and no
// handle is reused.
HidHandle SimulatedHidLibrary::plug(Device device) {
    HidHandle handle;
    {
        auto table = table_.lock();
        handle = table->nextHandle++;
        table->devices.emplace(handle, std::move(device));
        table->order.push_back(handle);
    }
    // The announcement is made after the table lock is released.
    notifier_.notify(HidNotification::Plugged, handle);
    return handle;
}

bool SimulatedHidLibrary::unplug(HidHandle handle) {
    {
        auto table = table_.lock();
        // An already unplugged or unknown handle returns false, so unplugging twice reports false
        // the second time.
        Device* device = table->plugged(handle);
        if (device == nullptr)
            return false;
        // The entry stays in devices so that vendor and product still answer after the unplug.
        // Clearing plugged makes Table::plugged return nullptr for it from now on.
        device->plugged = false;
        device->readNotify = false;
        device->input.clear();
        device->written.clear();
        // Only the enumeration order loses the handle.
        std::erase(table->order, handle);
    }
    notifier_.notify(HidNotification::Unplugged, handle);
    return true;
}

void SimulatedHidLibrary::announceListChanged() {
    // The list notification concerns no single device, so it carries the null handle.
    notifier_.notify(HidNotification::ListChanged, 0);
}

std::string SimulatedHidLibrary::serialText(const SerialBytes& serial) {
    // The bytes are placed in an otherwise empty reply at kSerialByte and read back with
    // serialNumberOf. The text therefore matches what the protocol code reads from a real reply.
    HidReport reply{};
    std::copy(serial.begin(), serial.end(), reply.begin() + kSerialByte);
    return serialNumberOf(reply);
}

HidHandle SimulatedHidLibrary::controllerHandle(std::string_view serialNumber) {
    auto table = table_.lock();
    // A linear search over plugged devices in enumeration order, returning the first match. at
    // cannot throw, because every handle in order is also in devices.
    for (HidHandle handle : table->order) {
        const Device& device = table->devices.at(handle);
        if (device.controller && serialText(device.serial) == serialNumber)
            return handle;
    }
    return 0;
}

std::string SimulatedHidLibrary::serialNumber(HidHandle handle) {
    auto table = table_.lock();
    const Device* device = table->pluggedController(handle);
    // Foreign, unplugged and unknown handles all give an empty string.
    return device == nullptr ? std::string() : serialText(device->serial);
}

std::vector<HidHandle> SimulatedHidLibrary::pluggedHandles() {
    auto table = table_.lock();
    return table->order;
}

bool SimulatedHidLibrary::pressKey(HidHandle handle, char key) {
    bool announce;
    {
        auto table = table_.lock();
        Device* device = table->pluggedController(handle);
        if (device == nullptr)
            return false;
        // The key report starts from the current state, so its relay and sensor bytes are right.
        // Only the key byte is added.
        HidReport report = stateReport(*device);
        report[kKeyByte] = static_cast<std::uint8_t>(key);
        // The report is queued whether or not read notify is on. queueInput only decides whether
        // it is announced, which happens after the lock is released.
        announce = queueInput(*device, report);
    }
    if (announce)
        notifier_.notify(HidNotification::DataToRead, handle);
    return true;
}

bool SimulatedHidLibrary::setSensor(HidHandle handle, int sensor, bool triggered) {
    // Sensor numbers other than 1 and 2 are rejected before taking the lock.
    if (sensor != 1 && sensor != 2)
        return false;
    bool announce = false;
    {
        auto table = table_.lock();
        Device* device = table->pluggedController(handle);
        if (device == nullptr)
            return false;
        bool& state = device->sensors[static_cast<std::size_t>(sensor - 1)];
        // Setting a sensor to the state it already has succeeds without sending a report, so only
        // changes produce input.
        if (state == triggered)
            return true;
        state = triggered;
        announce = queueInput(*device, stateReport(*device));
    }
    if (announce)
        notifier_.notify(HidNotification::DataToRead, handle);
    return true;
}

std::array<std::string, 4> SimulatedHidLibrary::display(HidHandle handle) {
    auto table = table_.lock();
    std::array<std::string, 4> lines;
    auto it = table->devices.find(handle);
    // Looked up in devices, so an unplugged controller still shows its last text. An unknown
    // handle gives four empty strings.
    if (it != table->devices.end())
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i] = text::latin1ToUtf8(it->second.display[i]);
    return lines;
}

std::string SimulatedHidLibrary::displayLine(HidHandle handle, int line) {
    // Lines outside 1 to kLines give an empty string.
    if (line < 1 || line > kLines)
        return {};
    return display(handle)[static_cast<std::size_t>(line - 1)];
}

SimulatedFirstLines SimulatedHidLibrary::firstLines(HidHandle handle) {
    SimulatedFirstLines shown;
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    if (it == table->devices.end())
        return shown;
    shown.writes = it->second.firstLineWrites;
    // Each stored Latin-1 text is converted to UTF-8 as it is copied out.
    for (const std::string& line : it->second.firstLines)
        shown.recent.push_back(text::latin1ToUtf8(line));
    return shown;
}

bool SimulatedHidLibrary::relay(HidHandle handle, int relay) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    // The relay number is checked before relayOn indexes the relays with it. Looking may also end
    // an expired pulse.
    return it != table->devices.end() && (relay == 1 || relay == 2) && relayOn(it->second, relay);
}

bool SimulatedHidLibrary::sensor(HidHandle handle, int sensor) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    return it != table->devices.end() && (sensor == 1 || sensor == 2) &&
           it->second.sensors[static_cast<std::size_t>(sensor - 1)];
}

std::vector<SimulatedPulse> SimulatedHidLibrary::pulses(HidHandle handle) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    // A copy of the history, so the caller can keep it after the lock is released.
    return it == table->devices.end() ? std::vector<SimulatedPulse>{} : it->second.pulses;
}

std::size_t SimulatedHidLibrary::pulseCount(HidHandle handle) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    return it == table->devices.end() ? 0 : it->second.pulseCount;
}

std::optional<SimulatedPulse> SimulatedHidLibrary::lastPulse(HidHandle handle) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    // Empty both for an unknown handle and for a controller that has not pulsed yet.
    if (it == table->devices.end() || it->second.pulses.empty())
        return std::nullopt;
    return it->second.pulses.back();
}

bool SimulatedHidLibrary::keypadEnabled(HidHandle handle) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    return it != table->devices.end() && it->second.keypadEnabled;
}

int SimulatedHidLibrary::resetCount(HidHandle handle) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    return it == table->devices.end() ? 0 : it->second.resets;
}

std::vector<HidReport> SimulatedHidLibrary::reports(HidHandle handle) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    if (it == table->devices.end())
        return {};
    // Empty after unplug, which clears the history.
    return {it->second.written.begin(), it->second.written.end()};
}

void SimulatedHidLibrary::clearReports(HidHandle handle) {
    auto table = table_.lock();
    auto it = table->devices.find(handle);
    if (it != table->devices.end())
        it->second.written.clear();
}

// --- The controller's behaviour ---

SimulatedHidLibrary::Device* SimulatedHidLibrary::Table::plugged(HidHandle handle) {
    auto it = devices.find(handle);
    // Known handles whose device is unplugged count as absent here.
    return it == devices.end() || !it->second.plugged ? nullptr : &it->second;
}

SimulatedHidLibrary::Device* SimulatedHidLibrary::Table::pluggedController(HidHandle handle) {
    Device* device = plugged(handle);
    return device != nullptr && device->controller ? device : nullptr;
}

bool SimulatedHidLibrary::relayOn(Device& device, int relay) {
    // relay must be 1 or 2. Every caller checks this or passes a constant.
    Relay& r = device.relays[static_cast<std::size_t>(relay - 1)];
    // A pulse ends by itself; the state is brought up to date whenever someone looks.
    if (r.offAt && std::chrono::steady_clock::now() >= *r.offAt) {
        r.on = false;
        r.offAt.reset();
    }
    return r.on;
}

HidReport SimulatedHidLibrary::stateReport(Device& device) {
    // Every byte other than the relay and sensor states stays zero, including the key byte.
    HidReport report{};
    report[kRelay1StateByte] = relayOn(device, 1) ? kRelay1On : kRelay1Off;
    report[kRelay2StateByte] = relayOn(device, 2) ? kRelay2On : kRelay2Off;
    report[kSensor1Byte] = device.sensors[0] ? kSensor1Triggered : kSensor1Idle;
    report[kSensor2Byte] = device.sensors[1] ? kSensor2Triggered : kSensor2Idle;
    return report;
}

bool SimulatedHidLibrary::queueInput(Device& device, const HidReport& report) {
    device.input.push_back(report);
    // The queue is capped at kInputQueue: the 65th unread report drops the oldest.
    if (device.input.size() > kInputQueue)
        device.input.pop_front();
    return device.readNotify;
}

void SimulatedHidLibrary::carryOut(Device& device, const HidReport& report) {
    // Reports whose byte 0 or byte 2 is not zero are ignored entirely.
    if (report[0] != 0 || report[2] != 0)
        return;
    if (isCommand(report, kLineWrite)) {
        // The line number is taken from byte 5. Any value outside 1 to kLines is dropped without
        // changing the display.
        const int line = report[5];
        if (line < 1 || line > kLines)
            return;
        // The display shows the first 20 characters; a zero byte shows as a blank.
        std::string shown(kLineWidth, ' ');
        for (std::size_t i = 0; i < kLineWidth; ++i) {
            const auto byte = report[kLineTextOffset + i];
            shown[i] = byte == 0 ? ' ' : static_cast<char>(byte);
        }
        // Only first-line writes are counted and kept, up to kFirstLineHistory texts.
        if (line == 1) {
            device.firstLines.push_back(shown);
            ++device.firstLineWrites;
            if (device.firstLines.size() > kFirstLineHistory)
                device.firstLines.pop_front();
        }
        device.display[static_cast<std::size_t>(line - 1)] = shown;
    } else if (isCommand(report, kReset)) {
        ++device.resets;
        // A reset counts, and it leaves the keypad disabled until the next enable command.
        device.keypadEnabled = false;
    } else if (isCommand(report, kKeypadEnable)) {
        device.keypadEnabled = true;
    } else if (isCommand(report, kRelay1Toggle) || isCommand(report, kRelay2Toggle)) {
        const int relay = isCommand(report, kRelay1Toggle) ? 1 : 2;
        // The current state is read through relayOn first, so a relay whose pulse has already
        // ended toggles to on. Resetting offAt cancels a pulse still running.
        const bool was = relayOn(device, relay);
        Relay& r = device.relays[static_cast<std::size_t>(relay - 1)];
        r.on = !was;
        r.offAt.reset();
    } else if (isCommand(report, kRelay1Pulse) || isCommand(report, kRelay2Pulse)) {
        const int relay = isCommand(report, kRelay1Pulse) ? 1 : 2;
        const std::size_t at = relay == 1 ? kRelay1PulseTimeByte : kRelay2PulseTimeByte;
        // The pulse time is a little-endian 16-bit value. For example, bytes 0xF4 and 0x01 give
        // 244 + 256 = 500 ms.
        const int time = report[at] | (report[at + 1] << 8);
        const auto now = std::chrono::steady_clock::now();
        Relay& r = device.relays[static_cast<std::size_t>(relay - 1)];
        r.on = true;
        r.offAt = now + std::chrono::milliseconds(time);
        // The pulse is recorded on both clocks. The steady one matches offAt, and the wall-clock
        // one is for display.
        device.pulses.push_back({relay, time, std::chrono::system_clock::now(), now});
        ++device.pulseCount;
        // The oldest pulse is erased from the front once more than kPulseHistory are kept.
        // pulseCount keeps counting past that.
        if (device.pulses.size() > kPulseHistory)
            device.pulses.erase(device.pulses.begin());
    } else if (isCommand(report, kSerialRequest)) {
        // A mute controller ignores serial requests. Otherwise the reply is handed out by the next
        // read, ahead of any queued input.
        if (!device.options.mute)
            device.serialReplyPending = true;
    }
}

} // namespace velmar
