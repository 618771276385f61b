// Tells when any USB device arrives or leaves (a udev monitor on the "usb" subsystem, add and remove
// only): the reader driver rescans its interfaces then.
#pragma once

#include "base/WorkerThread.h"

#include <functional>

struct udev;
struct udev_monitor;

namespace velmar {

class MonitorUsb {
public:
    // mudou runs on the monitor's own thread, once for each batch of queued notifications.
    explicit MonitorUsb(std::function<void()> mudou);
    ~MonitorUsb();
    MonitorUsb(const MonitorUsb&) = delete;
    MonitorUsb& operator=(const MonitorUsb&) = delete;

    // False when udev could not be reached: readers plugged later go unnoticed until the next scan.
    bool ativo() const { return monitor_ != nullptr; }

private:
    void laco();

    std::function<void()> mudou_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    WorkerThread thread_{"MonitorUsb"}; // last
};

} // namespace velmar
