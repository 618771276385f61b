#include "device/hid/HidApiLibrary.h"
#include "base/HeadlessMainLoop.h"
#include "device/TControladorUSB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace velmar;

namespace {

// The hidraw nodes the kernel has: the most the backend can find (it skips buses it does not know).
std::size_t hidrawNodes() {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/sys/class/hidraw", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

struct CountingSink : HidNotificationSink {
    int plugged = 0;
    void hidNotification(int kind, HidHandle) override { plugged += kind == 1; }
};

// On a machine without HID devices (or without access to them) this still checks that the
// backend enumerates, answers for unknown handles and shuts down cleanly.
TEST(HidApiLibrary, EnumeratesAnnouncesWhatIsPresentAndShutsDown) {
    HeadlessMainLoop loop;
    {
        HidApiLibrary hid;
        const int count = hid.getItemCount();
        ASSERT_GE(count, 0);
        EXPECT_LE(static_cast<std::size_t>(count), hidrawNodes()) << "more devices than the kernel has";
        std::set<HidHandle> handles;
        for (int i = 0; i < count; ++i) {
            EXPECT_NE(hid.getItem(i), 0u);
            handles.insert(hid.getItem(i));
        }
        EXPECT_EQ(handles.size(), static_cast<std::size_t>(count)) << "each device has a handle of its own";
        EXPECT_EQ(hid.getItem(count), 0u);
        EXPECT_EQ(hid.getItem(-1), 0u);

        CountingSink sink;
        hid.connect(&sink, loop);
        loop.drain();
        EXPECT_EQ(sink.plugged, count) << "devices present are announced at connect";
        hid.rescan();
        hid.disconnect();
        loop.drain();

        HidReport report{};
        EXPECT_FALSE(hid.read(0, report));
        EXPECT_FALSE(hid.write(987654, report));
        EXPECT_EQ(hid.getVendorID(987654), 0);
        EXPECT_EQ(hid.getProductID(987654), 0);
        hid.setReadNotify(987654, true);
        EXPECT_FALSE(hid.isReadNotifyEnabled(987654));
    }
}

TEST(HidApiLibrary, TheEnumeratorRunsOverIt) {
    HeadlessMainLoop loop;
    loop.start();
    {
        auto hid = std::make_shared<HidApiLibrary>();
        TControladorUSB usb(loop, hid);
        loop.invoke([] {}); // the announcements of present devices have been handled
        EXPECT_LE(usb.listaPLC().size(), static_cast<std::size_t>(hid->getItemCount()));
        EXPECT_TRUE(usb.trataMensagem(3, 0));
    }
    loop.stop();
}

} // namespace
