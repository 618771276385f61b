/*
 * Tests the enumerator TControladorUSB over the simulated library through the shared fixture. The
 * enumerator takes plug, unplug and read notifications from the library on the main loop. It asks
 * each controller for its serial number, keeps a list in plug order, and announces serials through
 * two callbacks. Read notifications go only to TVelmar objects bound to that serial. Further tests
 * cover the one-enumerator-per-library rule and a loop on its own thread, where objects are
 * created and destroyed in the callbacks while their command queues are busy.
 */
#include "DeviceFixture.h"
#include "testing/LogRecorder.h"

#include <future>
#include <mutex>
#include <stdexcept>

using namespace velmar;
using namespace velmar::controller;
using namespace velmar::testing;

namespace {

struct EnumeratorTest : DeviceFixture {
    std::vector<std::string> conectadas, desconectadas;
    // The base SetUp must run first because it creates usb, which the callbacks are set on.
    void SetUp() override {
        DeviceFixture::SetUp();
        usb->setOnPLCConectada([this](TControladorUSB&, const std::string& ns) { conectadas.push_back(ns); });
        usb->setOnPLCDesconectada(
            [this](TControladorUSB&, const std::string& ns) { desconectadas.push_back(ns); });
    }
};

// Foreign devices are never asked for a serial and never listed. The enumerator still returns true
// for kinds 1 and 4 on them and false for an unknown kind.
TEST_F(EnumeratorTest, ForeignDevicesChangeNothing) {
    const HidHandle mouse = sim->plugForeignDevice(0x046D, 0xC31C);
    const HidHandle sameVendor = sim->plugForeignDevice(kVendorId, 0x07D1);
    drain();
    EXPECT_TRUE(conectadas.empty());
    EXPECT_TRUE(usb->listaPLC().empty());
    EXPECT_TRUE(usb->trataMensagem(1, mouse));
    EXPECT_TRUE(usb->trataMensagem(4, sameVendor));
    sim->unplug(mouse);
    drain();
    EXPECT_TRUE(desconectadas.empty());
    // No report was written to the foreign device, so no serial request was sent to it.
    EXPECT_TRUE(sim->reports(mouse).empty());
    EXPECT_FALSE(usb->trataMensagem(7, mouse)) << "unknown kinds are not handled";
}

TEST_F(EnumeratorTest, TwoControllersAreAnnouncedAndListedInEnumerationOrder) {
    sim->plugForeignDevice(0x046D, 0xC31C);
    const HidHandle a = plug("0000000000009999");
    const HidHandle b = plug("0000000000001111");
    // The order follows plugging, not the numeric value of the serials, and the foreign device
    // plugged first does not appear.
    EXPECT_EQ(conectadas, (std::vector<std::string>{"0000000000009999", "0000000000001111"}));
    EXPECT_EQ(usb->listaPLC(), (std::vector<std::string>{"0000000000009999", "0000000000001111"}));
    EXPECT_EQ(usb->obtemHandle("0000000000001111"), b);
    EXPECT_EQ(usb->obtemHandle("0000000000009999"), a);
    EXPECT_EQ(usb->obtemHandle("123"), 0u);
    EXPECT_TRUE(usb->PLCPlugada("0000000000009999"));
    EXPECT_FALSE(usb->PLCPlugada("0000000000009998"));
    EXPECT_EQ(usb->obtemNumSerie(a), "0000000000009999");
    // Both lookups return empty values when nothing matches: handle 0 for an unknown serial and ""
    // for handle 0.
    EXPECT_EQ(usb->obtemNumSerie(0), "");
}

TEST_F(EnumeratorTest, UnpluggingOneOfTwoAnnouncesOnlyThatOne) {
    const HidHandle a = plug("0000000000000001");
    const HidHandle b = plug("0000000000000002");
    sim->unplug(a);
    drain();
    EXPECT_EQ(desconectadas, std::vector<std::string>{"0000000000000001"});
    EXPECT_EQ(usb->listaPLC(), std::vector<std::string>{"0000000000000002"});
    EXPECT_EQ(usb->obtemHandle("0000000000000002"), b);
    EXPECT_EQ(usb->obtemHandle("0000000000000001"), 0u);
}

// A controller whose serial request gets no reply is logged with its handle and not announced, and
// its plug notification reports itself as not handled.
TEST_F(EnumeratorTest, AControllerWithoutSerialReplyIsNotAnnouncedButListedLater) {
    velmar::testing::LogRecorder log;
    const HidHandle mute = sim->plugController("0000000000000003", {.mute = true});
    drain();
    EXPECT_TRUE(conectadas.empty());
    EXPECT_TRUE(log.has("Controlador USB sem numero de serie legivel (handle " + std::to_string(mute) + ")"))
        << "the operator is told why the controller does nothing";
    EXPECT_TRUE(usb->listaPLC().empty());
    EXPECT_FALSE(usb->trataMensagem(1, mute)) << "not handled";
    plug("0000000000000004");
    // Once the next plug has been enumerated, the mute controller appears as an empty serial in
    // its plug position.
    EXPECT_EQ(usb->listaPLC(), (std::vector<std::string>{"", "0000000000000004"}));
    sim->unplug(mute);
    drain();
    // Its serial is empty, so unplugging it announces nothing, and it only leaves the list.
    EXPECT_TRUE(desconectadas.empty()) << "no serial number has gone";
    EXPECT_EQ(usb->listaPLC(), std::vector<std::string>{"0000000000000004"});
}

TEST_F(EnumeratorTest, EnumerationLeavesReadNotificationAsItWas) {
    const HidHandle a = plug("0000000000000001");
    sim->setReadNotify(a, true);
    // Re-enumeration triggered by a list change must not switch read notify off on a controller
    // that had it on.
    sim->announceListChanged();
    drain();
    EXPECT_TRUE(sim->isReadNotifyEnabled(a));
}

TEST_F(EnumeratorTest, DataForAHandleNotInTheListRunsNoReadCycle) {
    const HidHandle a = plug("0000000000000001");
    TVelmar& plc = bind("0000000000000001");
    int teclas = 0;
    plc.setOnTeclaPressionada([&](TVelmar&, const std::string&, const std::string&) { ++teclas; });
    // Plugged in the library but not yet taken into the list (its notification is still queued).
    const HidHandle b = sim->plugController("0000000000000001");
    sim->pressKey(b, '5');
    // A data notification for a handle not in the list is reported as handled, yet no read happens
    // and no key event is raised. The same holds for a handle that does not exist at all.
    EXPECT_TRUE(usb->trataMensagem(4, b));
    EXPECT_TRUE(usb->trataMensagem(4, 424242));
    EXPECT_EQ(teclas, 0);
    HidReport waiting{};
    ASSERT_TRUE(sim->read(b, waiting));
    EXPECT_EQ(waiting[kKeyByte], '5') << "the report was not read";
    // Lets the queued plug notification for b be handled before the fixture tears down.
    drain();
    (void)a;
}

TEST_F(EnumeratorTest, ReadsGoOnlyToObjectsBoundToThatSerialNumber) {
    const HidHandle a = plug("0000000000000001");
    plug("0000000000000002");
    TVelmar& um = bind("0000000000000001");
    TVelmar& dois = bind("0000000000000002");
    std::vector<std::string> vistos;
    um.setOnTeclaPressionada(
        [&](TVelmar&, const std::string& t, const std::string& ns) { vistos.push_back(ns + t); });
    dois.setOnTeclaPressionada(
        [&](TVelmar&, const std::string& t, const std::string& ns) { vistos.push_back(ns + t); });
    sim->pressKey(a, '7');
    drain();
    // The callback joins serial and key, so only the object bound to a's serial saw the '7'.
    EXPECT_EQ(vistos, std::vector<std::string>{"00000000000000017"});
}

// A second enumerator over the same library would take its notifications over: while one lives,
// creating another is refused; once it is gone a new one may be made.
TEST(ControladorUSBOne, ASecondEnumeratorIsRefusedWhileTheFirstLives) {
    HeadlessMainLoop loop;
    auto sim = std::make_shared<SimulatedHidLibrary>();
    {
        // Only one enumerator may exist per library: a second one throws logic_error, and the
        // first one's serial lookups and display writes keep working.
        TControladorUSB usb(loop, sim);
        EXPECT_EQ(&usb.hid(), sim.get());
        EXPECT_THROW(std::make_unique<TControladorUSB>(loop, sim), std::logic_error);
        sim->plugController("0000000000000042");
        loop.drain();
        TVelmar plc(usb);
        plc.InicializaPLC("0000000000000042");
        EXPECT_EQ(sim->displayLine(sim->controllerHandle("0000000000000042"), 1), "   KORVENHALL       ");
    }
    // Once the first enumerator is destroyed a new one is allowed, and it lists the controller
    // that is still plugged.
    TControladorUSB novo(loop, sim);
    loop.drain();
    EXPECT_EQ(novo.listaPLC(), std::vector<std::string>{"0000000000000042"});
}

// The main window's way of working, on a loop thread of its own: a plug creates and binds an
// object, an unplug destroys it in the handler, even while its queue is busy with a timed text.
TEST_F(EnumeratorTest, PlugAndUnplugOnALoopThreadWithBusyQueues) {
    std::mutex m;
    // Created and erased only inside the callbacks, which run on the loop thread. The test reads
    // the map through loop.invoke.
    std::map<std::string, std::unique_ptr<TVelmar>> objetos; // touched on the loop thread only
    std::vector<std::string> textos;
    usb->setOnPLCConectada([&](TControladorUSB& sender, const std::string& ns) {
        auto plc = std::make_unique<TVelmar>(sender);
        plc->InicializaPLC(ns);
        plc->setOnTextoRecebido([&](TVelmar&, const std::string& t, const std::string& serie) {
            std::lock_guard lock(m);
            textos.push_back(serie + ":" + t);
        });
        objetos[ns] = std::move(plc);
    });
    usb->setOnPLCDesconectada([&](TControladorUSB&, const std::string& ns) { objetos.erase(ns); });
    loop.start();

    const HidHandle a = sim->plugController("0000000000000001");
    const HidHandle b = sim->plugController("0000000000000002");
    // InicializaPLC enables the keypad, so both keypads on shows that both objects were created
    // and bound.
    ASSERT_TRUE(waitUntil([&] { return sim->keypadEnabled(a) && sim->keypadEnabled(b); }))
        << "both controllers bound";
    for (char k : {'4', '2', '#'})
        sim->pressKey(b, k);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return !textos.empty();
    })) << "typed text reported";
    {
        std::lock_guard lock(m);
        // The '#' ends the text and is not part of it, so "42" is reported for the second
        // controller only.
        EXPECT_EQ(textos, std::vector<std::string>{"0000000000000002:42"});
    }

    // Queue a long timed text and more behind it, then pull the plug.
    loop.invoke([&] {
        // Each command pulses a relay. A pulse count of 1 shows the first command has begun, while
        // the 60000 keeps it busy and the second waits behind it.
        objetos.at("0000000000000001")->comando(1, 10, "ESPERE", 60000);
        objetos.at("0000000000000001")->comando(2, 10, "DEPOIS", 60000);
    });
    ASSERT_TRUE(waitUntil([&] { return sim->pulses(a).size() == 1; })) << "first command begun";
    const auto before = std::chrono::steady_clock::now();
    // The unplug runs the disconnect callback, which erases and so destroys the object while its
    // queue still holds a command.
    sim->unplug(a);
    bool gone = false;
    ASSERT_TRUE(waitUntil([&] {
        loop.invoke([&] { gone = objetos.count("0000000000000001") == 0; });
        return gone;
    })) << "object destroyed after unplug";
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "destruction did not wait for the text";
    // The queued second command never reached the controller: the pulse count is still 1.
    EXPECT_EQ(sim->pulses(a).size(), 1u);
    EXPECT_EQ(usb->listaPLC(), std::vector<std::string>{"0000000000000002"});
    // The objects are cleared on the loop thread, as the rule on objetos requires, before the loop
    // stops.
    loop.invoke([&] { objetos.clear(); });
    loop.stop();
}

} // namespace

namespace {

// Key echo on the loop thread and texts on the command thread write the same display; neither may
// wait for the other's locks in the opposite order.
TEST_F(EnumeratorTest, EchoAndQueuedTextsInterleaveWithoutDeadlock) {
    // Default messages from one thread, queued commands, and key echo on the loop thread all write
    // the same display at once. Each key must arrive before the next is pressed.
    const HidHandle h = plug("0000000000000005");
    TVelmar& plc = bind("0000000000000005");
    std::atomic<int> teclas{0};
    plc.setOnTeclaPressionada([&](TVelmar&, const std::string&, const std::string&) { ++teclas; });
    loop.start();
    constexpr int kVezes = 200;
    std::thread mensagens([&] {
        for (int i = 0; i < kVezes; ++i)
            plc.setMsgPadraoLinha1("MSG " + std::to_string(i));
    });
    for (int i = 0; i < kVezes; ++i)
        plc.comando(i % 2 + 1, 1, "TEXTO " + std::to_string(i), 0);
    // Keys at a typing pace (each one read before the next), while the queue and the default
    // message writer are busy: none may be taken by the relay reads of the pulses.
    for (int i = 0; i < kVezes; ++i) {
        sim->pressKey(h, static_cast<char>('0' + i % 10));
        ASSERT_TRUE(waitUntil([&] { return teclas == i + 1; })) << "key " << i << " lost";
    }
    mensagens.join();
    // The final wait needs every key event and one pulse per command. A deadlock or a key report
    // taken by a relay read makes it time out.
    ASSERT_TRUE(waitUntil([&] { return teclas == kVezes && sim->pulseCount(h) == kVezes; }))
        << teclas << " key events, " << sim->pulseCount(h) << " pulses";
    loop.stop();
}

} // namespace
