/*
 * Tests TVelmar, the object bound to one simulated HID controller. It covers what binding sends,
 * keypad echo and text collection, sensor events, byte-exact display writes, relay pulses and
 * toggles, shutdown, rebinding and unplugging. The fixture plugs and binds one controller and
 * records each key, received text and sensor event through the object's callbacks. press injects a
 * key and calls drain, so the event has been handled before the test reads the results back.
 * Display contents are checked either as the simulator's 20-character lines or as raw line-write
 * reports.
 */
#include "DeviceFixture.h"

#include <stdexcept>

using namespace velmar;
using namespace velmar::controller;
using namespace velmar::testing;

namespace {

const std::string kSerie = "0000000000001234";
// A display line as it reads when cleared.
const std::string kBlank20(20, ' ');

// A bound controller with its events recorded.
struct TVelmarTest : DeviceFixture {
    HidHandle h = 0;
    TVelmar* plc = nullptr;
    std::vector<std::string> teclas, textos;
    std::vector<int> sensores;

    void SetUp() override {
        DeviceFixture::SetUp();
        h = plug(kSerie);
        plc = &bind(kSerie);
        plc->setOnTeclaPressionada([this](TVelmar&, const std::string& t, const std::string& ns) {
            // Every key event carries the bound controller's serial number.
            EXPECT_EQ(ns, kSerie);
            teclas.push_back(t);
        });
        plc->setOnTextoRecebido(
            [this](TVelmar&, const std::string& t, const std::string&) { textos.push_back(t); });
        plc->setOnsensorAcionado([this](TVelmar&, int n, const std::string&) { sensores.push_back(n); });
    }
    void press(char key) {
        sim->pressKey(h, key);
        drain();
    }
    std::string line(int n) { return sim->displayLine(h, n); }
};

TEST_F(TVelmarTest, BindingResetsShowsTheNameAndEnablesTheKeypad) {
    const auto reports = sim->reports(h);
    // serial requests (plug, then enumeration), reset, 3 blanks + 3 lines, keypad enable
    ASSERT_EQ(reports.size(), 10u);
    EXPECT_TRUE(isCommand(reports[0], kSerialRequest));
    EXPECT_TRUE(isCommand(reports[1], kSerialRequest));
    EXPECT_TRUE(isCommand(reports[2], kReset));
    for (int i = 3; i < 9; ++i)
        EXPECT_TRUE(isCommand(reports[i], kLineWrite)) << i;
    EXPECT_TRUE(isCommand(reports[9], kKeypadEnable));
    // The name starts at the fourth column and is blank-filled to 20 characters.
    EXPECT_EQ(line(1), "   KORVENHALL       ");
    EXPECT_EQ(line(2), kBlank20);
    EXPECT_TRUE(sim->keypadEnabled(h));
    EXPECT_TRUE(sim->isReadNotifyEnabled(h));
    EXPECT_TRUE(plc->isConectado());
}

TEST_F(TVelmarTest, TypedDigitsEchoOnLine4AndHashReportsThem) {
    std::vector<std::string> echoes;
    for (char k : {'1', '2', '3'}) {
        press(k);
        echoes.push_back(line(4));
    }
    EXPECT_EQ(echoes, (std::vector<std::string>{"1" + std::string(19, ' '), "12" + std::string(18, ' '),
                                                "123" + std::string(17, ' ')}));
    press('#');
    EXPECT_EQ(line(4), kBlank20);
    EXPECT_EQ(textos, std::vector<std::string>{"123"});
    EXPECT_EQ(plc->bufferTeclas(), "");
    EXPECT_EQ(teclas, (std::vector<std::string>{"1", "2", "3", "#"}));
}

TEST_F(TVelmarTest, PasswordModeEchoesAsterisks) {
    plc->setHabilitaSenha(true);
    std::vector<std::string> echoes;
    for (char k : {'9', '8', '7'}) {
        press(k);
        echoes.push_back(line(4));
    }
    // Password mode masks only the echo; the text reported on '#' holds the real digits.
    EXPECT_EQ(echoes, (std::vector<std::string>{"*" + std::string(19, ' '), "**" + std::string(18, ' '),
                                                "***" + std::string(17, ' ')}));
    press('#');
    EXPECT_EQ(textos, std::vector<std::string>{"987"});
}

TEST_F(TVelmarTest, StarClearsTheBufferSoHashReportsAnEmptyText) {
    press('4');
    press('5');
    press('*');
    EXPECT_EQ(line(4), kBlank20);
    EXPECT_EQ(plc->bufferTeclas(), "");
    press('#');
    // '#' on an empty buffer still reports, with an empty text.
    EXPECT_EQ(textos, std::vector<std::string>{""});
}

TEST_F(TVelmarTest, EchoOffWritesNothingButStillCollects) {
    plc->setEchoTeclas(false);
    // Cleared after switching echo off; '*' still empties the buffer, so only "2" is reported.
    sim->clearReports(h);
    press('1');
    press('*');
    press('2');
    press('#');
    EXPECT_TRUE(lineWrites(h).empty());
    EXPECT_EQ(textos, std::vector<std::string>{"2"});
}

TEST_F(TVelmarTest, OtherKeysRaiseOnlyTheKeyEvent) {
    press('1');
    sim->clearReports(h);
    // Letters and a byte above 0x7F raise only the key event: the buffer keeps "1" and nothing is
    // written to the display.
    for (char k : {'A', 'D', '\xF1'})
        press(k);
    EXPECT_TRUE(sim->reports(h).empty()) << "no echo, no reset";
    EXPECT_EQ(plc->bufferTeclas(), "1");
    // The 0xF1 key byte reaches the key event as the two UTF-8 bytes C3 B1.
    EXPECT_EQ(teclas, (std::vector<std::string>{"1", "A", "D", "\xC3\xB1"}));
    EXPECT_TRUE(textos.empty());
}

TEST_F(TVelmarTest, EchoShowsAtMost58Characters) {
    for (int i = 0; i < 60; ++i)
        press(static_cast<char>('0' + i % 10));
    const auto writes = lineWrites(h);
    ASSERT_FALSE(writes.empty());
    const auto& [ln, bytes] = writes.back();
    EXPECT_EQ(ln, 4);
    std::string expected;
    // Sixty keys cycling '0' to '9': the echo keeps indices 0 to 57.
    for (int i = 0; i < 58; ++i)
        expected += static_cast<char>('0' + i % 10);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(plc->bufferTeclas().size(), 60u) << "the buffer itself has no limit";
}

TEST_F(TVelmarTest, SensorEventOncePerIdleToTriggeredChange) {
    // Byte 40 goes C3 (event), C3 (a key report while still triggered), C1, C3 (event).
    sim->setSensor(h, 1, true);
    drain();
    // A key report while sensor 1 still reads triggered must not raise a second sensor event.
    press('*');
    sim->setSensor(h, 1, false);
    drain();
    sim->setSensor(h, 1, true);
    drain();
    EXPECT_EQ(sensores, (std::vector<int>{1, 1}));
    // Sensor 2 triggering raises its own event, with its own number.
    sim->setSensor(h, 2, true);
    drain();
    EXPECT_EQ(sensores, (std::vector<int>{1, 1, 2}));
}

TEST_F(TVelmarTest, LineWriteOfOlaOnLine2IsByteExact) {
    sim->clearReports(h);
    plc->escreveTexto(std::string(20, 'x') + "OLA");
    const auto reports = sim->reports(h);
    ASSERT_EQ(reports.size(), 6u);
    HidReport expected{};
    // Byte 5 is the line number (2), bytes 7 to 9 are O, L and A, and the remaining text bytes up
    // to byte 26 are blanks.
    expected[1] = 0x0A;
    expected[3] = 0x04;
    expected[4] = 0xFF;
    expected[5] = 0x02;
    expected[6] = 0x01;
    expected[7] = 0x4F;
    expected[8] = 0x4C;
    expected[9] = 0x41;
    for (int i = 10; i <= 26; ++i)
        expected[i] = 0x20;
    EXPECT_EQ(reports[4], expected);
}

TEST_F(TVelmarTest, EscreveTextoBlanksFirstAndShowsSixtyCharacters) {
    sim->clearReports(h);
    std::string seventy;
    for (int i = 0; i < 70; ++i)
        seventy += static_cast<char>('A' + i % 26);
    plc->escreveTexto(seventy);
    const auto writes = lineWrites(h);
    ASSERT_EQ(writes.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(writes[i].first, i + 1);
        EXPECT_EQ(writes[i].second.substr(0, 20), kBlank20);
    }
    EXPECT_EQ(line(1), seventy.substr(0, 20));
    EXPECT_EQ(line(2), seventy.substr(20, 20));
    EXPECT_EQ(line(3), seventy.substr(40, 20));
    // The last line write has 20 text bytes, then 38 zero bytes: nothing past the 60th character
    // is sent.
    EXPECT_EQ(writes[5].second, seventy.substr(40, 20) + std::string(38, '\0')) << "nothing past the 60th";

    plc->escreveTexto("OLA");
    EXPECT_EQ(line(1), "OLA" + std::string(17, ' '));
    EXPECT_EQ(line(2), kBlank20);
    EXPECT_EQ(line(3), kBlank20);
}

TEST_F(TVelmarTest, TextIsCutToLatin1AfterDecodingUtf8) {
    sim->clearReports(h);
    // Ç and Ã become the Latin-1 bytes C7 and C3, O stays as it is, and € has no Latin-1 byte.
    plc->escreveTexto("ÇÃO€");
    const auto writes = lineWrites(h);
    ASSERT_EQ(writes.size(), 6u);
    // The display has no euro sign: it shows the same '?' as every other peer, not its low byte.
    EXPECT_EQ(writes[3].second.substr(0, 5), std::string("\xC7\xC3O? ", 5));
}

TEST_F(TVelmarTest, PulseSendsTheTimeAndTogglesFirstWhenTheRelayReadsOn) {
    sim->clearReports(h);
    plc->pulsaRele(1, 300);
    auto reports = sim->reports(h);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], relayPulseReport(1, 300));
    // The time goes out low byte first in bytes 25 and 26: 300 = 0x012C.
    EXPECT_EQ(reports[0][25], 0x2C);
    EXPECT_EQ(reports[0][26], 0x01);

    plc->setRele2(true);
    EXPECT_TRUE(plc->rele2());
    sim->clearReports(h);
    plc->pulsaRele(2, 50);
    reports = sim->reports(h);
    ASSERT_EQ(reports.size(), 2u);
    // With relay 2 reading on, a toggle report precedes the pulse.
    EXPECT_EQ(reports[0], relayToggleReport(2));
    EXPECT_EQ(reports[1], relayPulseReport(2, 50));

    EXPECT_THROW(
        {
            try {
                plc->pulsaRele(3, 10);
            } catch (const std::invalid_argument& e) {
                // Relay numbers other than 1 or 2 throw invalid_argument with this message.
                EXPECT_STREQ(e.what(), "Rele só pode ser 1 ou 2");
                throw;
            }
        },
        std::invalid_argument);
}

TEST_F(TVelmarTest, ARelayReadOffTheLoopLeavesWaitingKeysForTheReadCycle) {
    sim->pressKey(h, '8'); // announced, not yet handled
    plc->setRele1(true);   // reads the relay state from this (non-loop) thread
    EXPECT_TRUE(plc->rele1());
    plc->pulsaRele(2, 5);
    drain();
    // The key announced before the off-loop relay read is still reported exactly once after drain.
    EXPECT_EQ(teclas, std::vector<std::string>{"8"});
}

TEST_F(TVelmarTest, RelayWriteTogglesOnlyWhenTheStateDiffers) {
    sim->clearReports(h);
    plc->setRele1(false);
    // Setting relay 1 off while it already reads off sends nothing.
    EXPECT_TRUE(sim->reports(h).empty());
    plc->setRele1(true);
    EXPECT_TRUE(sim->relay(h, 1));
    plc->setRele1(true);
    EXPECT_TRUE(sim->relay(h, 1));
    EXPECT_TRUE(plc->rele1());
    EXPECT_FALSE(plc->rele2());
}

TEST_F(TVelmarTest, DefaultMessageIsShownWhenSet) {
    plc->setMsgPadraoLinha1("DIGITE SUA SENHA");
    EXPECT_EQ(plc->MsgPadraoLinha1(), "DIGITE SUA SENHA");
    EXPECT_EQ(line(1), "DIGITE SUA SENHA    ");
}

TEST_F(TVelmarTest, FinalizarResetsShowsOfflineAndStopsNotifications) {
    const int resets = sim->resetCount(h);
    plc->Finalizar();
    EXPECT_EQ(sim->resetCount(h), resets + 1);
    EXPECT_EQ(line(1), "   KORVENHALL       ");
    EXPECT_EQ(line(2), "OFFLINE             ");
    EXPECT_FALSE(sim->isReadNotifyEnabled(h));
    press('5');
    EXPECT_TRUE(teclas.empty());
}

TEST_F(TVelmarTest, RebindingClosesTheOldControllerAndOpensTheNewOne) {
    const HidHandle other = plug("0000000000005678");
    plc->setOnTeclaPressionada([this](TVelmar&, const std::string& t, const std::string& ns) {
        EXPECT_EQ(ns, "0000000000005678");
        teclas.push_back(t);
    });
    // The old device gets OFFLINE and loses notifications, the new one is set up as binding did,
    // and the callback set on the object applies to the new device's keys.
    plc->InicializaPLC("0000000000005678");
    EXPECT_EQ(line(2), "OFFLINE             ");
    EXPECT_FALSE(sim->isReadNotifyEnabled(h));
    EXPECT_EQ(sim->displayLine(other, 1), "   KORVENHALL       ");
    EXPECT_TRUE(sim->isReadNotifyEnabled(other));
    sim->pressKey(other, '3');
    drain();
    EXPECT_EQ(teclas, std::vector<std::string>{"3"});
}

TEST_F(TVelmarTest, AnUnpluggedControllerTakesNoReportsAndReadsRelaysOff) {
    sim->unplug(h);
    drain();
    // After an unplug the handle reads 0 and relays read off; the pulse, text and relay write that
    // follow reach no device and throw nothing.
    EXPECT_EQ(plc->DevHandleSel(), 0u);
    EXPECT_FALSE(plc->rele1());
    plc->pulsaRele(1, 100);
    plc->escreveTexto("NADA");
    plc->setRele1(true);
    EXPECT_TRUE(sim->pulses(h).empty());
}

// A controller whose serial number cannot be read is listed later with an empty serial number;
// its reads then go to objects that were never bound, which raise only the key event.
TEST_F(DeviceFixture, KeysWhileUnboundRaiseOnlyTheKeyEvent) {
    const HidHandle mute = plug("0000000000000009", {.mute = true});
    sim->announceListChanged();
    drain();
    ASSERT_EQ(usb->listaPLC(), std::vector<std::string>{""});
    TVelmar& livre = bind("");
    std::vector<std::string> teclas, textos;
    livre.setOnTeclaPressionada(
        [&](TVelmar&, const std::string& t, const std::string&) { teclas.push_back(t); });
    livre.setOnTextoRecebido(
        [&](TVelmar&, const std::string& t, const std::string&) { textos.push_back(t); });
    // Turned on in the simulator directly, so the key reports reach the unbound object.
    sim->setReadNotify(mute, true);
    sim->clearReports(mute);
    for (char k : {'1', '#'}) {
        sim->pressKey(mute, k);
        drain();
    }
    EXPECT_EQ(teclas, (std::vector<std::string>{"1", "#"}));
    EXPECT_TRUE(textos.empty());
    EXPECT_TRUE(sim->reports(mute).empty()) << "no echo while unbound";
    // Neither key was buffered: "1" is not collected and "#" reports no text.
    EXPECT_EQ(livre.bufferTeclas(), "");
}

} // namespace
