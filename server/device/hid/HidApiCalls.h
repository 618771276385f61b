// The hidapi calls the HID library makes, behind one small class, so tests can script the devices
// underneath and run the real library code over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmar {

class HidApiCalls {
public:
    // An open device as the calls hand it out (hidapi's hid_device in the real ones); opaque.
    struct Device;

    struct DeviceInfo {
        std::string path;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
    };

    virtual ~HidApiCalls() = default;

    // The HID devices present now.
    virtual std::vector<DeviceInfo> enumerate() = 0;
    // Opens the device node at path; nullptr on failure, with the reason as the library words it
    // ("Permission denied", ...) in error.
    virtual Device* open(const std::string& path, std::string& error) = 0;
    // Waits up to timeoutMs for an input report (without its report number); bytes read, 0 on
    // time-out, negative when the device is gone.
    virtual int readTimeout(Device* device, unsigned char* data, std::size_t length, int timeoutMs) = 0;
    // Sends one output report, byte 0 being the report number; negative on failure.
    virtual int write(Device* device, const unsigned char* data, std::size_t length) = 0;
    virtual void close(Device* device) = 0;
};

// The calls over the system's hidapi (hidraw backend).
std::unique_ptr<HidApiCalls> makeSystemHidApiCalls();

} // namespace velmar
