// The HID library over scripted hidapi calls: who gets which input report, and what a device that
// cannot be opened leaves in the operator log.
#include "base/HeadlessMainLoop.h"
#include "device/ControllerProtocol.h"
#include "device/TControladorUSB.h"
#include "device/TVelmar.h"
#include "device/hid/HidApiLibrary.h"
#include "testing/LogRecorder.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace velmar;
using namespace velmar::controller;
using namespace std::chrono_literals;
using velmar::testing::waitUntil;

namespace {

constexpr const char* kPath = "/dev/hidraw-roteiro0";

// One controller node under scripted hidapi calls: the test feeds input reports, the controller
// answers a serial-number request with a reply, and every output report is kept.
class ScriptedHidApi : public HidApiCalls {
public:
    bool denied = false;

    std::vector<DeviceInfo> enumerate() override { return {{kPath, kVendorId, kProductId}}; }

    Device* open(const std::string& path, std::string& error) override {
        std::lock_guard lock(mutex_);
        if (denied || path != kPath) {
            error = "Permission denied";
            return nullptr;
        }
        ++opens_;
        // An opaque token: the library never looks inside.
        tokens_.push_back(0);
        return reinterpret_cast<Device*>(&tokens_.back());
    }

    int readTimeout(Device*, unsigned char* data, std::size_t length, int timeoutMs) override {
        std::unique_lock lock(mutex_);
        if (!fed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !script_.empty(); }))
            return 0;
        const HidReport report = script_.front();
        script_.pop_front();
        ++delivered_;
        const std::size_t n = std::min(length, kHidReportSize - 1);
        std::copy_n(report.begin() + 1, n, data);
        return static_cast<int>(n);
    }

    int write(Device*, const unsigned char* data, std::size_t length) override {
        HidReport report{};
        std::copy_n(data, std::min(length, kHidReportSize), report.begin());
        std::lock_guard lock(mutex_);
        written_.push_back(report);
        if (isCommand(report, kSerialRequest)) {
            HidReport reply = state(false);
            for (std::size_t i = 0; i < kSerialLength; ++i)
                reply[kSerialByte + i] = static_cast<std::uint8_t>(i == kSerialLength - 1 ? 7 : 0);
            script_.push_back(reply);
            fed_.notify_all();
        }
        return static_cast<int>(length);
    }

    void close(Device*) override {}

    // A report as the controller sends it: relay and sensor state, and a key when one was pressed.
    static HidReport state(bool relay1On, char key = 0) {
        HidReport r{};
        r[kRelay1StateByte] = relay1On ? kRelay1On : kRelay1Off;
        r[kRelay2StateByte] = kRelay2Off;
        r[kKeyByte] = static_cast<std::uint8_t>(key);
        r[kSensor1Byte] = kSensor1Idle;
        r[kSensor2Byte] = kSensor2Idle;
        return r;
    }
    void feed(const HidReport& report) {
        std::lock_guard lock(mutex_);
        script_.push_back(report);
        fed_.notify_all();
    }
    std::size_t delivered() {
        std::lock_guard lock(mutex_);
        return delivered_;
    }
    int opens() {
        std::lock_guard lock(mutex_);
        return opens_;
    }

private:
    std::mutex mutex_;
    std::condition_variable fed_;
    std::deque<HidReport> script_;
    std::deque<int> tokens_;
    std::vector<HidReport> written_;
    std::size_t delivered_ = 0;
    int opens_ = 0;
};

struct HidApiRouting : ::testing::Test {
    HeadlessMainLoop loop;
    ScriptedHidApi* api = new ScriptedHidApi;
    std::unique_ptr<HidApiLibrary> hid;

    void SetUp() override { loop.start(); }
    void TearDown() override {
        hid.reset();
        loop.stop();
    }
    void open() { hid = std::make_unique<HidApiLibrary>(std::unique_ptr<HidApiCalls>(api), false); }
};

} // namespace

// A relay-state read on a command thread used to take the next queued report, so the key reports
// meant for the read cycle were lost to it.
TEST_F(HidApiRouting, ARelayStateReadElsewhereLeavesTheQueuedReportsToTheReadCycle) {
    open();
    // Connected as the enumerator connects it: the read cycle's loop is the one the sink is served on.
    struct : HidNotificationSink {
        void hidNotification(int, HidHandle) override {}
    } sink;
    hid->connect(&sink, loop);
    const HidHandle handle = hid->getItem(0);
    ASSERT_NE(handle, 0u);
    hid->setReadNotify(handle, true);
    api->feed(ScriptedHidApi::state(true));
    api->feed(ScriptedHidApi::state(true, '1'));
    api->feed(ScriptedHidApi::state(true, '#'));
    ASSERT_TRUE(waitUntil([&] { return api->delivered() == 3; })) << "the reader thread took no reports";

    for (int i = 0; i < 3; ++i) {
        HidReport relay{};
        bool lido = false;
        std::thread comando([&] { lido = hid->read(handle, relay); });
        comando.join();
        ASSERT_TRUE(lido);
        EXPECT_EQ(relay[kRelay1StateByte], kRelay1On) << "the relay state comes from the latest report";
    }

    std::vector<std::uint8_t> teclas;
    ASSERT_TRUE(loop.invoke([&] {
        HidReport r{};
        for (int i = 0; i < 3; ++i)
            if (hid->read(handle, r))
                teclas.push_back(r[kKeyByte]);
    }));
    EXPECT_EQ(teclas, (std::vector<std::uint8_t>{0, '1', '#'}))
        << "every report reaches the read cycle, in order";
    hid->disconnect(); // before the sink goes
}

// The same through the controller object: keys typed while the command thread pulses the relay all
// reach the typed text.
TEST_F(HidApiRouting, KeysTypedDuringRelayPulsesReachTheTypedText) {
    open();
    std::unique_ptr<TControladorUSB> usb =
        std::make_unique<TControladorUSB>(loop, std::shared_ptr<HidLibrary>(std::move(hid)));
    ASSERT_TRUE(loop.invoke([] {})); // the controller present at start has been enumerated
    const std::vector<std::string> plcs = usb->listaPLC();
    ASSERT_EQ(plcs.size(), 1u);
    std::mutex m;
    std::vector<std::string> textos;
    auto velmar = std::make_unique<TVelmar>(*usb);
    velmar->setOnTextoRecebido([&](TVelmar&, const std::string& texto, const std::string&) {
        std::lock_guard lock(m);
        textos.push_back(texto);
    });
    ASSERT_TRUE(loop.invoke([&] { velmar->InicializaPLC(plcs[0]); }));
    api->feed(ScriptedHidApi::state(false));
    ASSERT_TRUE(waitUntil([&] { return api->delivered() >= 2; })); // serial reply and the first report

    std::atomic<bool> parar{false};
    std::thread comandos([&] {
        while (!parar) {
            velmar->rele1();                  // the relay-state read of pulsaRele and setRele
            std::this_thread::sleep_for(1ms); // paces the reads only: nothing waits on it
        }
    });
    for (char tecla : std::string("4711#")) {
        api->feed(ScriptedHidApi::state(false, tecla));
        std::this_thread::sleep_for(3ms); // spreads the reports among the reads; the text is awaited below
    }
    const bool chegou = waitUntil([&] {
        std::lock_guard lock(m);
        return !textos.empty();
    });
    parar = true;
    comandos.join();
    ASSERT_TRUE(chegou) << "the '#' report was taken by the relay-state reads";
    {
        std::lock_guard lock(m);
        EXPECT_EQ(textos, std::vector<std::string>{"4711"});
    }
    velmar.reset();
    usb.reset();
}

// Without the udev rule the node is not readable: the operator learns which device and why, once.
TEST_F(HidApiRouting, ADeviceThatCannotBeOpenedIsLoggedOnceWithItsPathAndTheReason) {
    velmar::testing::LogRecorder log;
    api->denied = true;
    open();
    const HidHandle handle = hid->getItem(0);
    hid->setReadNotify(handle, true);
    HidReport r{};
    EXPECT_FALSE(hid->read(handle, r));
    EXPECT_FALSE(hid->write(handle, r));
    const std::string linha = log.find("Dispositivo HID ");
    EXPECT_NE(linha.find(kPath), std::string::npos) << linha;
    EXPECT_NE(linha.find("Permission denied"), std::string::npos) << linha;
    EXPECT_NE(linha.find("udev"), std::string::npos) << linha;
    int vezes = 0;
    for (const std::string& t : log.texts())
        vezes += t.starts_with("Dispositivo HID ");
    EXPECT_EQ(vezes, 1);
    EXPECT_EQ(api->opens(), 0);
}
