// A HID library of virtual devices: controllers that answer every report as the real board does,
// and foreign devices that only take up a slot. Tests and the simulation mode drive it from C++.
#pragma once

#include "HidLibrary.h"
#include "HidNotifier.h"
#include "base/Guarded.h"

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// One relay pulse the controller carried out.
struct SimulatedPulse {
    int relay = 0;                                // 1 or 2
    int time = 0;                                 // the time value of the report, taken as milliseconds
    std::chrono::system_clock::time_point when;   // wall-clock time the report arrived
    std::chrono::steady_clock::time_point steady; // the same moment on the steady clock
};

// What the display's first line has shown: a text shown only for a few seconds can be told to have
// been shown by someone who looks later.
struct SimulatedFirstLines {
    std::size_t writes = 0;          // every write of the first line since the controller was plugged
    std::vector<std::string> recent; // the last texts written (UTF-8), oldest first; recent.back() is
                                     // write number `writes`
};

struct SimulatedControllerOptions {
    // A mute controller answers no serial-number request and has nothing to read unless a key or
    // sensor report is waiting: its serial number cannot be read.
    bool mute = false;
};

class SimulatedHidLibrary : public HidLibrary {
public:
    using SerialBytes = std::array<std::uint8_t, 16>;

    // How many output reports each device remembers (oldest dropped first).
    static constexpr std::size_t kReportHistory = 256;
    // How many unread input reports a controller keeps (oldest dropped first).
    static constexpr std::size_t kInputQueue = 64;
    // How many pulses each controller remembers (oldest dropped first).
    static constexpr std::size_t kPulseHistory = 1024;
    // How many first-line texts each controller remembers (oldest dropped first).
    static constexpr std::size_t kFirstLineHistory = 256;

    SimulatedHidLibrary() = default;
    ~SimulatedHidLibrary() override;

    // --- The HID library side ---
    void connect(HidNotificationSink* sink, MainLoop& loop) override;
    void disconnect() override;
    int getItemCount() override;
    HidHandle getItem(int index) override;
    std::uint16_t getVendorID(HidHandle handle) override;
    std::uint16_t getProductID(HidHandle handle) override;
    bool read(HidHandle handle, HidReport& buffer) override;
    bool write(HidHandle handle, const HidReport& buffer) override;
    void setReadNotify(HidHandle handle, bool on) override;
    bool isReadNotifyEnabled(HidHandle handle) override;

    // --- The control side: plugging ---
    // Plugs a controller with these serial bytes and announces it; returns its handle.
    HidHandle plugController(const SerialBytes& serial, SimulatedControllerOptions options = {});
    // Plugs a controller from a text of exactly 16 digits, each digit being one serial byte, so
    // "0000000000001234" reads back as the serial number "0000000000001234". Throws
    // std::invalid_argument for any other text.
    HidHandle plugController(std::string_view sixteenDigits, SimulatedControllerOptions options = {});
    // Plugs a device with other identifiers; it is listed, reads nothing and ignores writes.
    HidHandle plugForeignDevice(std::uint16_t vendorId, std::uint16_t productId);
    // Unplugs and announces it; false when the handle is not plugged.
    bool unplug(HidHandle handle);
    // Posts a device-list-changed notification, as a bus rescan would.
    void announceListChanged();

    // The serial number text a controller with these bytes reports (decimal bytes joined).
    static std::string serialText(const SerialBytes& serial);
    // The handle of the plugged controller whose serial number reads serialNumber; 0 when none.
    HidHandle controllerHandle(std::string_view serialNumber);
    // The serial number text of a plugged controller; empty for any other handle.
    std::string serialNumber(HidHandle handle);
    std::vector<HidHandle> pluggedHandles();

    // --- The control side: the controller's inputs (false when the handle is not a plugged controller)
    // A key press: one input report with the key's code in byte 12.
    bool pressKey(HidHandle handle, char key);
    // Sets a sensor (1 or 2); a change sends one input report.
    bool setSensor(HidHandle handle, int sensor, bool triggered);

    // --- The control side: what the controller shows and did ---
    // The four display lines, 20 characters each, as UTF-8 (each display byte is a Latin-1 character).
    std::array<std::string, 4> display(HidHandle handle);
    std::string displayLine(HidHandle handle, int line);
    SimulatedFirstLines firstLines(HidHandle handle);
    bool relay(HidHandle handle, int relay);
    // Whether sensor 1 or 2 is triggered.
    bool sensor(HidHandle handle, int sensor);
    // The last pulses (at most kPulseHistory), oldest first.
    std::vector<SimulatedPulse> pulses(HidHandle handle);
    // How many pulses the controller has carried out since it was plugged, and the latest one.
    std::size_t pulseCount(HidHandle handle);
    std::optional<SimulatedPulse> lastPulse(HidHandle handle);
    bool keypadEnabled(HidHandle handle);
    int resetCount(HidHandle handle);
    // The last output reports the device received, oldest first; clearReports forgets them.
    std::vector<HidReport> reports(HidHandle handle);
    void clearReports(HidHandle handle);

private:
    struct Relay {
        bool on = false;
        std::optional<std::chrono::steady_clock::time_point> offAt;
    };
    struct Device {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        bool controller = false;
        bool plugged = true;
        SerialBytes serial{};
        SimulatedControllerOptions options;
        bool readNotify = false;
        bool keypadEnabled = false;
        bool serialReplyPending = false;
        int resets = 0;
        std::array<std::string, 4> display{std::string(20, ' '), std::string(20, ' '), std::string(20, ' '),
                                           std::string(20, ' ')};
        std::array<Relay, 2> relays{};
        std::array<bool, 2> sensors{};
        std::deque<HidReport> input;
        std::deque<HidReport> written;
        std::vector<SimulatedPulse> pulses;
        std::size_t pulseCount = 0;
        std::deque<std::string> firstLines; // Latin-1, as written
        std::size_t firstLineWrites = 0;
    };

    HidHandle plug(Device device);
    static bool relayOn(Device& device, int relay);
    HidReport stateReport(Device& device);
    // Queues an input report; true when it is to be announced (done after the lock is released).
    bool queueInput(Device& device, const HidReport& report);
    void carryOut(Device& device, const HidReport& report);

    struct Table {
        HidHandle nextHandle = 1;
        std::map<HidHandle, Device> devices; // every handle ever given out, plugged or not
        std::vector<HidHandle> order;        // plugged devices in enumeration order

        Device* plugged(HidHandle handle);
        Device* pluggedController(HidHandle handle);
    };

    HidNotifier notifier_;
    Guarded<Table> table_;
};

} // namespace velmar
