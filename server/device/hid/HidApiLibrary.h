// The HID library over hidapi (hidraw): real devices, hot-plug through a udev monitor.
#pragma once

#include "HidApiCalls.h"
#include "HidLibrary.h"
#include "HidNotifier.h"
#include "base/Guarded.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct udev;
struct udev_monitor;

namespace velmar {

class HidApiLibrary : public HidLibrary {
public:
    // How long read() waits for an input report when none is waiting.
    static constexpr std::chrono::milliseconds kReadWait{250};
    // How many unread input reports a device keeps (oldest dropped first).
    static constexpr std::size_t kInputQueue = 64;

    // Lists the HID devices present now and starts watching for plug and unplug.
    HidApiLibrary();
    // The same over other calls (tests script the devices); without watchHotplug only rescan()
    // notices changes.
    HidApiLibrary(std::unique_ptr<HidApiCalls> calls, bool watchHotplug);
    // Stops the monitor and every reader thread and closes every device.
    ~HidApiLibrary() override;
    HidApiLibrary(const HidApiLibrary&) = delete;
    HidApiLibrary& operator=(const HidApiLibrary&) = delete;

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

    // False when the udev monitor could not be set up: devices plugged later go unnoticed.
    bool hotplugAvailable() const { return monitor_ != nullptr; }
    // Compares the devices present with the known ones and announces the differences.
    void rescan();

private:
    struct Device;

    std::shared_ptr<Device> find(HidHandle handle);
    // Opens the device on first use and starts its reader; false when it cannot be opened (told once
    // per device in the operator log, with the path and the reason).
    bool ensureOpen(HidHandle handle, Device& device);
    void readerLoop(std::stop_token stop, HidHandle handle, std::shared_ptr<Device> device);
    void monitorLoop(std::stop_token stop);
    void close(Device& device);

    const std::unique_ptr<HidApiCalls> calls_;
    HidNotifier notifier_;
    struct Table {
        HidHandle nextHandle = 1;
        std::map<HidHandle, std::shared_ptr<Device>> devices; // every handle given out, present or gone
        std::vector<HidHandle> order;                         // present devices in enumeration order
    };
    Guarded<Table> table_;
    std::mutex scanMutex_; // one rescan at a time

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::jthread monitorThread_;
};

} // namespace velmar
