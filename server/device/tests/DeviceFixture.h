// Shared test fixture: a main loop drained on the test thread, a simulated HID library and an enumerator.
#pragma once

#include "base/HeadlessMainLoop.h"
#include "device/ControllerProtocol.h"
#include "device/TControladorUSB.h"
#include "device/TVelmar.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace velmar::testing {

using namespace std::chrono_literals;

struct DeviceFixture : ::testing::Test {
    HeadlessMainLoop loop;
    std::shared_ptr<SimulatedHidLibrary> sim = std::make_shared<SimulatedHidLibrary>();
    std::unique_ptr<TControladorUSB> usb;
    std::vector<std::unique_ptr<TVelmar>> velmars;

    void SetUp() override { usb = std::make_unique<TControladorUSB>(loop, sim); }
    void TearDown() override {
        velmars.clear();
        usb.reset();
        loop.stop();
    }
    void drain() { loop.drain(); }

    // Plugs a controller and lets the enumerator take the notification.
    HidHandle plug(const std::string& digits, SimulatedControllerOptions options = {}) {
        const HidHandle handle = sim->plugController(digits, options);
        drain();
        return handle;
    }
    // A controller object bound to serial, as the main window makes them.
    TVelmar& bind(const std::string& serial) {
        velmars.push_back(std::make_unique<TVelmar>(*usb));
        velmars.back()->InicializaPLC(serial);
        return *velmars.back();
    }
    // The line-write reports the controller got, as (line, 58 text bytes).
    std::vector<std::pair<int, std::string>> lineWrites(HidHandle handle) {
        std::vector<std::pair<int, std::string>> out;
        for (const HidReport& r : sim->reports(handle))
            if (controller::isCommand(r, controller::kLineWrite))
                out.emplace_back(r[5], std::string(r.begin() + controller::kLineTextOffset, r.end()));
        return out;
    }
};

} // namespace velmar::testing
