// The HID library over hidapi (hidraw) with a udev monitor for plug and unplug.
#include "HidApiLibrary.h"

#include "base/MainLoop.h"
#include "base/OperatorLog.h"

#include <libudev.h>
#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <set>

namespace velmar {

struct HidApiLibrary::Device {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;

    std::mutex mutex;
    std::condition_variable arrived;
    bool present = true;
    bool readNotify = false;
    bool openFailed = false;
    // Reports for the read cycle, oldest first.
    std::deque<HidReport> input;
    HidReport latest{};         // the last report that arrived
    std::uint64_t arrivals = 0; // how many have arrived
    // Reading and writing use separate opens of the same node, so the reader thread and the writers
    // never share a device.
    HidApiCalls::Device* reader = nullptr;
    HidApiCalls::Device* writer = nullptr;
    std::mutex writeMutex;
    std::jthread readerThread;
};

HidApiLibrary::HidApiLibrary() : HidApiLibrary(makeSystemHidApiCalls(), true) {}

HidApiLibrary::HidApiLibrary(std::unique_ptr<HidApiCalls> calls, bool watchHotplug)
    : calls_(std::move(calls)) {
    rescan();
    if (!watchHotplug)
        return;
    udev_ = udev_new();
    if (udev_ != nullptr) {
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ != nullptr &&
            (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
             udev_monitor_enable_receiving(monitor_) < 0)) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
    }
    if (monitor_ != nullptr)
        monitorThread_ = std::jthread([this](std::stop_token stop) { monitorLoop(stop); });
}

HidApiLibrary::~HidApiLibrary() {
    notifier_.disconnect();
    if (monitorThread_.joinable()) {
        monitorThread_.request_stop();
        monitorThread_.join();
    }
    if (monitor_ != nullptr)
        udev_monitor_unref(monitor_);
    if (udev_ != nullptr)
        udev_unref(udev_);
    std::map<HidHandle, std::shared_ptr<Device>> devices;
    {
        std::lock_guard lock(mutex_);
        devices.swap(devices_);
        order_.clear();
    }
    for (auto& [handle, device] : devices)
        close(*device);
}

void HidApiLibrary::connect(HidNotificationSink* sink, MainLoop& loop) {
    notifier_.connect(sink, loop);
    std::vector<HidHandle> present;
    {
        std::lock_guard lock(mutex_);
        present = order_;
    }
    // Devices plugged before the program started are announced like new ones.
    for (HidHandle handle : present)
        notifier_.notify(HidNotification::Plugged, handle);
}

void HidApiLibrary::disconnect() {
    notifier_.disconnect();
}

int HidApiLibrary::getItemCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(order_.size());
}

HidHandle HidApiLibrary::getItem(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= order_.size())
        return 0;
    return order_[static_cast<std::size_t>(index)];
}

std::uint16_t HidApiLibrary::getVendorID(HidHandle handle) {
    auto device = find(handle);
    return device ? device->vendorId : 0;
}

std::uint16_t HidApiLibrary::getProductID(HidHandle handle) {
    auto device = find(handle);
    return device ? device->productId : 0;
}

bool HidApiLibrary::read(HidHandle handle, HidReport& buffer) {
    auto device = find(handle);
    if (!device || !ensureOpen(handle, *device))
        return false;
    std::unique_lock lock(device->mutex);
    // While read notification is on, the queued reports belong to the read cycle on the main loop,
    // which is told of each one. A read from any other thread (the relay-state read of a command
    // thread) gets a copy of the latest report instead: every input report carries the relay state,
    // and taking a queued one would lose a typed key or a sensor change.
    const MainLoop* loop = notifier_.loop();
    if (device->readNotify && loop != nullptr && !loop->isLoopThread()) {
        if (!device->arrived.wait_for(lock, kReadWait,
                                      [&] { return device->arrivals > 0 || !device->present; }))
            return false;
        if (!device->present)
            return false;
        buffer = device->latest;
        return true;
    }
    if (!device->arrived.wait_for(lock, kReadWait,
                                  [&] { return !device->input.empty() || !device->present; }))
        return false;
    if (device->input.empty())
        return false;
    buffer = device->input.front();
    device->input.pop_front();
    return true;
}

bool HidApiLibrary::write(HidHandle handle, const HidReport& buffer) {
    auto device = find(handle);
    if (!device || !ensureOpen(handle, *device))
        return false;
    std::lock_guard lock(device->writeMutex);
    if (device->writer == nullptr)
        return false;
    // Byte 0 is the report number, as hidapi expects it.
    return calls_->write(device->writer, buffer.data(), buffer.size()) >= 0;
}

void HidApiLibrary::setReadNotify(HidHandle handle, bool on) {
    auto device = find(handle);
    if (!device)
        return;
    if (on)
        ensureOpen(handle, *device);
    std::lock_guard lock(device->mutex);
    device->readNotify = on && device->present;
}

bool HidApiLibrary::isReadNotifyEnabled(HidHandle handle) {
    auto device = find(handle);
    if (!device)
        return false;
    std::lock_guard lock(device->mutex);
    return device->readNotify;
}

std::shared_ptr<HidApiLibrary::Device> HidApiLibrary::find(HidHandle handle) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    return it == devices_.end() ? nullptr : it->second;
}

bool HidApiLibrary::ensureOpen(HidHandle handle, Device& device) {
    std::shared_ptr<Device> keep = find(handle);
    std::string falha;
    {
        std::lock_guard lock(device.mutex);
        if (!device.present)
            return false;
        if (device.reader != nullptr)
            return true;
        if (device.openFailed)
            return false;
        std::string erro;
        device.reader = calls_->open(device.path, erro);
        device.writer = device.reader != nullptr ? calls_->open(device.path, erro) : nullptr;
        if (device.reader != nullptr && device.writer != nullptr) {
            device.readerThread =
                std::jthread([this, handle, keep](std::stop_token stop) { readerLoop(stop, handle, keep); });
            return true;
        }
        // No permission (the udev rule is missing) or gone meanwhile: do not retry on every report.
        if (device.reader != nullptr)
            calls_->close(device.reader);
        device.reader = nullptr;
        device.openFailed = true;
        falha = "Dispositivo HID " + device.path + " nao pode ser aberto: " + erro +
                " (sem permissao? instale a regra udev do controlador e reconecte-o)";
    }
    // Once per device: openFailed keeps later calls from trying (and telling) again.
    escreveLog(falha);
    return false;
}

void HidApiLibrary::readerLoop(std::stop_token stop, HidHandle handle, std::shared_ptr<Device> device) {
    HidApiCalls::Device* dev;
    {
        std::lock_guard lock(device->mutex);
        dev = device->reader;
    }
    std::array<unsigned char, kHidReportSize - 1> data{};
    while (!stop.stop_requested()) {
        // A short time-out, so a stop is noticed quickly.
        const int n = calls_->readTimeout(dev, data.data(), data.size(), 100);
        if (n < 0)
            break; // the device is gone; the monitor announces it
        if (n == 0)
            continue;
        HidReport report{};
        std::copy_n(data.begin(), static_cast<std::size_t>(n), report.begin() + 1);
        bool announce;
        {
            std::lock_guard lock(device->mutex);
            device->input.push_back(report);
            device->latest = report;
            ++device->arrivals;
            if (device->input.size() > kInputQueue)
                device->input.pop_front();
            announce = device->readNotify;
        }
        device->arrived.notify_all();
        if (announce)
            notifier_.notify(HidNotification::DataToRead, handle);
    }
}

void HidApiLibrary::close(Device& device) {
    std::jthread reader;
    {
        // Once present is false no reader can be started, so the one taken here is the last.
        std::lock_guard lock(device.mutex);
        device.present = false;
        device.readNotify = false;
        reader = std::move(device.readerThread);
    }
    device.arrived.notify_all();
    if (reader.joinable()) {
        reader.request_stop();
        reader.join();
    }
    std::lock_guard write(device.writeMutex);
    std::lock_guard lock(device.mutex);
    if (device.reader != nullptr)
        calls_->close(device.reader);
    if (device.writer != nullptr)
        calls_->close(device.writer);
    device.reader = nullptr;
    device.writer = nullptr;
    device.input.clear();
}

void HidApiLibrary::rescan() {
    std::lock_guard scan(scanMutex_);
    using Found = HidApiCalls::DeviceInfo;
    const std::vector<Found> found = calls_->enumerate();

    std::vector<HidHandle> added;
    std::vector<std::pair<HidHandle, std::shared_ptr<Device>>> removed;
    {
        std::lock_guard lock(mutex_);
        std::set<std::string> paths;
        for (const Found& f : found)
            paths.insert(f.path);
        for (HidHandle handle : order_)
            if (!paths.count(devices_[handle]->path))
                removed.emplace_back(handle, devices_[handle]);
        for (auto& [handle, device] : removed)
            std::erase(order_, handle);
        for (const Found& f : found) {
            const bool known = std::any_of(order_.begin(), order_.end(),
                                           [&](HidHandle h) { return devices_[h]->path == f.path; });
            if (known)
                continue;
            auto device = std::make_shared<Device>();
            device->path = f.path;
            device->vendorId = f.vendorId;
            device->productId = f.productId;
            const HidHandle handle = nextHandle_++;
            devices_.emplace(handle, device);
            order_.push_back(handle);
            added.push_back(handle);
        }
    }
    for (auto& [handle, device] : removed) {
        close(*device);
        notifier_.notify(HidNotification::Unplugged, handle);
    }
    for (HidHandle handle : added)
        notifier_.notify(HidNotification::Plugged, handle);
}

void HidApiLibrary::monitorLoop(std::stop_token stop) {
    pollfd fd{udev_monitor_get_fd(monitor_), POLLIN, 0};
    while (!stop.stop_requested()) {
        if (poll(&fd, 1, 100) <= 0)
            continue;
        bool changed = false;
        // Take every queued event, then look once.
        while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
            udev_device_unref(dev);
            changed = true;
        }
        if (changed)
            rescan();
    }
}

} // namespace velmar
