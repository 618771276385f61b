// The HID library over hidapi (hidraw) with a udev monitor for plug and unplug.
#include "HidApiLibrary.h"

#include "base/MainLoop.h"
#include "base/OperatorLog.h"
#include "base/WaitableGuarded.h"

#include <libudev.h>
#include <poll.h>

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

namespace velmar {

struct HidApiLibrary::Device {
    // Fixed when the device is found.
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;

    struct State {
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
        std::jthread readerThread;
    };
    // The reader thread fills it; read() waits on it.
    WaitableGuarded<State> state;
    std::mutex writeMutex;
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
    const auto devices = table_.with([](Table& t) {
        t.order.clear();
        return std::exchange(t.devices, {});
    });
    for (auto& [handle, device] : devices)
        close(*device);
}

void HidApiLibrary::connect(HidNotificationSink* sink, MainLoop& loop) {
    notifier_.connect(sink, loop);
    const std::vector<HidHandle> present = table_.with([](const Table& t) { return t.order; });
    // Devices plugged before the program started are announced like new ones.
    for (HidHandle handle : present)
        notifier_.notify(HidNotification::Plugged, handle);
}

void HidApiLibrary::disconnect() {
    notifier_.disconnect();
}

int HidApiLibrary::getItemCount() {
    return table_.with([](const Table& t) { return static_cast<int>(t.order.size()); });
}

HidHandle HidApiLibrary::getItem(int index) {
    return table_.with([&](const Table& t) -> HidHandle {
        if (index < 0 || static_cast<std::size_t>(index) >= t.order.size())
            return 0;
        return t.order[static_cast<std::size_t>(index)];
    });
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
    // While read notification is on, the queued reports belong to the read cycle on the main loop,
    // which is told of each one. A read from any other thread (the relay-state read of a command
    // thread) gets a copy of the latest report instead: every input report carries the relay state,
    // and taking a queued one would lose a typed key or a sensor change.
    const MainLoop* loop = notifier_.loop();
    const bool latestOnly = device->state.read(
        [&](const Device::State& s) { return s.readNotify && loop != nullptr && !loop->isLoopThread(); });
    std::optional<bool> got;
    if (latestOnly) {
        got = device->state.waitFor(
            kReadWait, [](const Device::State& s) { return s.arrivals > 0 || !s.present; },
            [&](Device::State& s) {
                if (!s.present)
                    return false;
                buffer = s.latest;
                return true;
            });
    } else {
        got = device->state.waitFor(
            kReadWait, [](const Device::State& s) { return !s.input.empty() || !s.present; },
            [&](Device::State& s) {
                if (s.input.empty())
                    return false;
                buffer = s.input.front();
                s.input.pop_front();
                return true;
            });
    }
    return got.value_or(false);
}

bool HidApiLibrary::write(HidHandle handle, const HidReport& buffer) {
    auto device = find(handle);
    if (!device || !ensureOpen(handle, *device))
        return false;
    std::lock_guard lock(device->writeMutex);
    // close() takes the write lock before it closes the writer, so it stays open while this writes.
    HidApiCalls::Device* writer = device->state.read([](const Device::State& s) { return s.writer; });
    if (writer == nullptr)
        return false;
    // Byte 0 is the report number, as hidapi expects it.
    return calls_->write(writer, buffer.data(), buffer.size()) >= 0;
}

void HidApiLibrary::setReadNotify(HidHandle handle, bool on) {
    auto device = find(handle);
    if (!device)
        return;
    if (on)
        ensureOpen(handle, *device);
    device->state.with([&](Device::State& s) { s.readNotify = on && s.present; });
}

bool HidApiLibrary::isReadNotifyEnabled(HidHandle handle) {
    auto device = find(handle);
    if (!device)
        return false;
    return device->state.read([](const Device::State& s) { return s.readNotify; });
}

std::shared_ptr<HidApiLibrary::Device> HidApiLibrary::find(HidHandle handle) {
    return table_.with([&](const Table& t) -> std::shared_ptr<Device> {
        auto it = t.devices.find(handle);
        return it == t.devices.end() ? nullptr : it->second;
    });
}

bool HidApiLibrary::ensureOpen(HidHandle handle, Device& device) {
    std::shared_ptr<Device> keep = find(handle);
    std::string falha;
    const bool open = device.state.with([&](Device::State& s) {
        if (!s.present)
            return false;
        if (s.reader != nullptr)
            return true;
        if (s.openFailed)
            return false;
        std::string erro;
        s.reader = calls_->open(device.path, erro);
        s.writer = s.reader != nullptr ? calls_->open(device.path, erro) : nullptr;
        if (s.reader != nullptr && s.writer != nullptr) {
            s.readerThread =
                std::jthread([this, handle, keep](std::stop_token stop) { readerLoop(stop, handle, keep); });
            return true;
        }
        // No permission (the udev rule is missing) or gone meanwhile: do not retry on every report.
        if (s.reader != nullptr)
            calls_->close(s.reader);
        s.reader = nullptr;
        s.openFailed = true;
        falha = "Dispositivo HID " + device.path + " nao pode ser aberto: " + erro +
                " (sem permissao? instale a regra udev do controlador e reconecte-o)";
        return false;
    });
    // Once per device: openFailed keeps later calls from trying (and telling) again.
    if (!falha.empty())
        escreveLog(falha);
    return open;
}

void HidApiLibrary::readerLoop(std::stop_token stop, HidHandle handle, std::shared_ptr<Device> device) {
    HidApiCalls::Device* dev = device->state.read([](const Device::State& s) { return s.reader; });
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
        const bool announce = device->state.with([&](Device::State& s) {
            s.input.push_back(report);
            s.latest = report;
            ++s.arrivals;
            if (s.input.size() > kInputQueue)
                s.input.pop_front();
            return s.readNotify;
        });
        if (announce)
            notifier_.notify(HidNotification::DataToRead, handle);
    }
}

void HidApiLibrary::close(Device& device) {
    // Once present is false no reader can be started, so the one taken here is the last; readers
    // waiting for a report are woken and find the device gone.
    std::jthread reader = device.state.with([](Device::State& s) {
        s.present = false;
        s.readNotify = false;
        return std::move(s.readerThread);
    });
    if (reader.joinable()) {
        reader.request_stop();
        reader.join();
    }
    std::lock_guard write(device.writeMutex);
    device.state.with([&](Device::State& s) {
        if (s.reader != nullptr)
            calls_->close(s.reader);
        if (s.writer != nullptr)
            calls_->close(s.writer);
        s.reader = nullptr;
        s.writer = nullptr;
        s.input.clear();
    });
}

void HidApiLibrary::rescan() {
    std::lock_guard scan(scanMutex_);
    using Found = HidApiCalls::DeviceInfo;
    const std::vector<Found> found = calls_->enumerate();

    std::vector<HidHandle> added;
    std::vector<std::pair<HidHandle, std::shared_ptr<Device>>> removed;
    table_.with([&](Table& t) {
        std::set<std::string> paths;
        for (const Found& f : found)
            paths.insert(f.path);
        for (HidHandle handle : t.order)
            if (!paths.count(t.devices[handle]->path))
                removed.emplace_back(handle, t.devices[handle]);
        for (auto& [handle, device] : removed)
            std::erase(t.order, handle);
        for (const Found& f : found) {
            const bool known = std::any_of(t.order.begin(), t.order.end(),
                                           [&](HidHandle h) { return t.devices[h]->path == f.path; });
            if (known)
                continue;
            auto device = std::make_shared<Device>();
            device->path = f.path;
            device->vendorId = f.vendorId;
            device->productId = f.productId;
            const HidHandle handle = t.nextHandle++;
            t.devices.emplace(handle, device);
            t.order.push_back(handle);
            added.push_back(handle);
        }
    });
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
