// The HID access layer: the few operations the controller code needs, whatever sits underneath.
#pragma once

#include <array>
#include <cstdint>

namespace velmar {

class MainLoop;

// Opaque device handle; 0 is the null handle. A handle stays valid until its device is unplugged and
// is never given to another device afterwards.
using HidHandle = std::uint64_t;

// One report, both ways: byte 0 is the report number (always 0), bytes 1 to 64 the payload.
constexpr std::size_t kHidReportSize = 65;
using HidReport = std::array<std::uint8_t, kHidReportSize>;

// What a library announces to its sink. The numbers are part of the contract.
enum class HidNotification : int {
    Plugged = 1,
    Unplugged = 2,
    ListChanged = 3,
    DataToRead = 4,
};

// Receives the notifications. They are posted to the process's main loop and delivered there, one
// at a time, never after disconnect() has returned.
class HidNotificationSink {
public:
    virtual ~HidNotificationSink() = default;
    virtual void hidNotification(int kind, HidHandle handle) = 0;
};

class HidLibrary {
public:
    virtual ~HidLibrary() = default;

    // From now on notifications go to sink through loop, which must outlive the connection. Devices
    // already present are announced as plugged, so a program started with controllers attached finds them.
    virtual void connect(HidNotificationSink* sink, MainLoop& loop) = 0;
    // Notifications stop; a notification already queued is dropped.
    virtual void disconnect() = 0;

    // The devices known now; getItem gives 0 for an index out of range.
    virtual int getItemCount() = 0;
    virtual HidHandle getItem(int index) = 0;
    // Also answer for a handle whose device has just been unplugged, so an unplug notification can
    // still be told apart by vendor and product; 0 for a handle never given out.
    virtual std::uint16_t getVendorID(HidHandle handle) = 0;
    virtual std::uint16_t getProductID(HidHandle handle) = 0;

    // Fills buffer with the next input report; false when nothing could be read.
    // While read notification is on, the reports it announces belong to the reads made on the main
    // loop, where the notifications are handled: a read from another thread (a relay-state read on
    // a command thread) gets the controller's current report without taking one of them, so typed
    // keys are never lost to it.
    virtual bool read(HidHandle handle, HidReport& buffer) = 0;
    // Sends buffer as one output report (byte 0 is the report number).
    virtual bool write(HidHandle handle, const HidReport& buffer) = 0;

    // While on, every arriving input report is announced with a data-to-read notification.
    virtual void setReadNotify(HidHandle handle, bool on) = 0;
    virtual bool isReadNotifyEnabled(HidHandle handle) = 0;
};

} // namespace velmar
