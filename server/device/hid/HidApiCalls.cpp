// The hidapi calls over the system's hidapi.
#include "HidApiCalls.h"

#include <hidapi.h>

#include <cwchar>
#include <mutex>

namespace velmar {

// Wraps the hidapi handle, so callers only see the opaque Device.
struct HidApiCalls::Device {
    hid_device* handle;
};

namespace {

// hid_init and hid_exit are process-wide; several libraries may live at once in tests.
std::mutex initMutex;
// Reference count: the first instance calls hid_init and the last one destroyed calls hid_exit,
// both under initMutex.
int initCount = 0;
// hidapi keeps one process-wide error text that enumeration and opening both write.
std::mutex globalCallMutex;

// Keeps printable ASCII (0x20 to 0x7E) and turns every other character into '?', so L"Não" becomes
// "N?o"; a null text gives the fallback message.
std::string narrow(const wchar_t* text) {
    if (text == nullptr)
        return "erro desconhecido";
    std::string out;
    for (; *text != L'\0'; ++text)
        out += (*text >= 0x20 && *text < 0x7F) ? static_cast<char>(*text) : '?';
    return out;
}

class SystemHidApiCalls : public HidApiCalls {
public:
    SystemHidApiCalls() {
        std::lock_guard lock(initMutex);
        if (initCount++ == 0)
            hid_init();
    }
    ~SystemHidApiCalls() override {
        std::lock_guard lock(initMutex);
        if (--initCount == 0)
            hid_exit();
    }

    std::vector<DeviceInfo> enumerate() override {
        std::vector<DeviceInfo> found;
        std::lock_guard global(globalCallMutex);
        // Vendor and product 0 match every device; entries without a path are skipped, and the
        // strings are copied before the list is freed.
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* info = list; info != nullptr; info = info->next)
            if (info->path != nullptr)
                found.push_back({info->path, info->vendor_id, info->product_id});
        hid_free_enumeration(list);
        return found;
    }

    Device* open(const std::string& path, std::string& error) override {
        // The lock covers both the open and hid_error, so no enumerate or open can overwrite the
        // error text in between.
        std::lock_guard global(globalCallMutex);
        hid_device* handle = hid_open_path(path.c_str());
        if (handle == nullptr) {
            error = narrow(hid_error(nullptr));
            return nullptr;
        }
        // Allocated here and deleted only by close().
        return new Device{handle};
    }

    // Reads and writes take no global lock; they act on one device's own handle.
    int readTimeout(Device* device, unsigned char* data, std::size_t length, int timeoutMs) override {
        return hid_read_timeout(device->handle, data, length, timeoutMs);
    }

    int write(Device* device, const unsigned char* data, std::size_t length) override {
        return hid_write(device->handle, data, length);
    }

    void close(Device* device) override {
        // Closing nullptr does nothing.
        if (device == nullptr)
            return;
        hid_close(device->handle);
        delete device;
    }
};

} // namespace

std::unique_ptr<HidApiCalls> makeSystemHidApiCalls() {
    return std::make_unique<SystemHidApiCalls>();
}

} // namespace velmar
