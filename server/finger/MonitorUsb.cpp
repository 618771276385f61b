// The udev monitor of USB arrivals and removals.
#include "MonitorUsb.h"

#include <libudev.h>
#include <poll.h>

#include <cstring>

namespace velmar {

MonitorUsb::MonitorUsb(std::function<void()> mudou) : mudou_(std::move(mudou)) {
    udev_ = udev_new();
    if (udev_ != nullptr) {
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ != nullptr &&
            (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
             udev_monitor_enable_receiving(monitor_) < 0)) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
    }
    if (monitor_ != nullptr)
        thread_.start([this] { laco(); });
}

MonitorUsb::~MonitorUsb() {
    // Before the monitor it reads is released.
    thread_.stopAndJoin();
    if (monitor_ != nullptr)
        udev_monitor_unref(monitor_);
    if (udev_ != nullptr)
        udev_unref(udev_);
}

void MonitorUsb::laco() {
    pollfd fd{udev_monitor_get_fd(monitor_), POLLIN, 0};
    while (!thread_.stopRequested()) {
        if (poll(&fd, 1, 100) <= 0)
            continue;
        bool mudou = false;
        while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
            const char* acao = udev_device_get_action(dev);
            // Only a device arriving or leaving; other changes (bind, change) leave the readers as they are.
            if (acao && (std::strcmp(acao, "add") == 0 || std::strcmp(acao, "remove") == 0))
                mudou = true;
            udev_device_unref(dev);
        }
        if (mudou && mudou_)
            mudou_();
    }
}

} // namespace velmar
