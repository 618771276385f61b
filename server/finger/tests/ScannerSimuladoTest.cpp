// The simulated scanner library through the production loader: interfaces, serial numbers, diodes, the
// frame source it offers the simulated algorithm library and the frames it draws.
#include "MundoSimulado.h"
#include "finger/sdk/SimuladorAlgoritmo.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmar {
namespace {

using testing::MundoSimulado;

class ScannerSimuladoTest : public ::testing::Test {
protected:
    MundoSimulado mundo;
    const BibliotecaScanner::Funcoes& f() { return mundo.scanner->f(); }
    // Returns the frame source the simulated algorithm library is offered, looked up by name and
    // cast to its function type; the tests call it with a null first argument and a
    // VelmarSimQuadro to fill, expect 0 every time, and read what was seen from q.estado.
    VelmarSimLeQuadro_t leQuadro() {
        return reinterpret_cast<VelmarSimLeQuadro_t>(mundo.scanner->simbolo("VelmarSimLeQuadro"));
    }
    // Reports a completed capture through the second extra symbol; as the frame test shows, only
    // this, after a frame was read, takes the finger off the reader.
    void capturaFeita() {
        reinterpret_cast<VelmarSimCapturaFeita_t>(mundo.scanner->simbolo("VelmarSimCapturaFeita"))(nullptr);
    }
};

// Interfaces are handed out lowest free first: after 0 and 1 are taken and 0 is unplugged, the
// next reader gets 0 again, and the two unreadable readers then take 2 and 3.
TEST_F(ScannerSimuladoTest, ReadersTakeTheLowestFreeInterfaceAndSerialsAreUnique) {
    EXPECT_EQ(mundo.pluga("AAAAAAA1"), 0);
    EXPECT_EQ(mundo.pluga("AAAAAAA2"), 1);
    // A serial already present is refused with VELMAR_SIM_JA_PRESENTE instead of getting a second
    // interface.
    EXPECT_EQ(mundo.pluga("AAAAAAA1"), VELMAR_SIM_JA_PRESENTE);
    EXPECT_TRUE(mundo.despluga(0));
    // Unplugging an interface that is already empty reports false.
    EXPECT_FALSE(mundo.despluga(0));
    EXPECT_EQ(mundo.pluga("AAAAAAA3"), 0);
    EXPECT_EQ(mundo.plugaIlegivel(), 2);
    EXPECT_EQ(mundo.plugaIlegivel(), 3) << "unreadable serials are not compared";
    // Eight 0xFF bytes are refused as a serial on plugging; that pattern is what an unreadable
    // reader itself reports.
    EXPECT_EQ(mundo.pluga(std::string(8, '\xFF')), VELMAR_SIM_SERIAL_INVALIDO);

    // At this point interfaces 0 to 3 hold AAAAAAA3, AAAAAAA2 and the two unreadable readers, so
    // exactly those four report present.
    std::uint8_t status[FTR_SCAN_INTERFACES];
    ASSERT_TRUE(f().ftrScanGetInterfaces(status));
    for (int n = 0; n < FTR_SCAN_INTERFACES; ++n)
        EXPECT_EQ(status[n] == FTR_SCAN_INTERFACE_PRESENTE, n < 4) << n;
}

TEST_F(ScannerSimuladoTest, AllInterfacesInUseRefusesTheNextReader) {
    // Distinct serials R1000000, R1000001 and so on each land on the next index until every
    // interface is taken.
    for (int n = 0; n < FTR_SCAN_INTERFACES; ++n)
        ASSERT_EQ(mundo.pluga("R" + std::to_string(1000000 + n)), n);
    EXPECT_EQ(mundo.pluga("ZZZZZZZZ"), VELMAR_SIM_SEM_INTERFACE);
    EXPECT_EQ(mundo.plugaIlegivel(), VELMAR_SIM_SEM_INTERFACE);
}

TEST_F(ScannerSimuladoTest, SerialNumberDiodesAndHandlesOfAnUnpluggedReader) {
    const int n = mundo.pluga("SER12345");
    const int ilegivel = mundo.plugaIlegivel();
    FTRSCAN_DEVICE d = f().ftrScanOpenDeviceOnInterface(n);
    ASSERT_NE(d, nullptr);
    std::uint8_t serial[8];
    // The serial comes back as eight raw bytes with no terminator, so it is compared as an 8-byte
    // string.
    ASSERT_TRUE(f().ftrScanGetSerialNumber(d, serial));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 8), "SER12345");
    // Diode levels pass straight through: the simulated world records green 150 and red 7 for that
    // interface.
    ASSERT_TRUE(f().ftrScanSetDiodesStatus(d, 150, 7));
    EXPECT_EQ(mundo.estado(n).verde, 150);
    EXPECT_EQ(mundo.estado(n).vermelho, 7);
    f().ftrScanCloseDevice(d);

    FTRSCAN_DEVICE di = f().ftrScanOpenDeviceOnInterface(ilegivel);
    ASSERT_TRUE(f().ftrScanGetSerialNumber(di, serial));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 8), std::string(8, '\xFF'));
    // The reader leaves and another comes on the same interface: the old handle is refused.
    mundo.despluga(ilegivel);
    ASSERT_EQ(mundo.pluga("OUTRO123"), ilegivel);
    // The handle opened before the unplug is refused although the interface is occupied again, so
    // a handle stays tied to the reader it was opened on.
    EXPECT_FALSE(f().ftrScanGetSerialNumber(di, serial));
    EXPECT_FALSE(f().ftrScanSetDiodesStatus(di, 1, 1));
    f().ftrScanCloseDevice(di);

    // Out-of-range indexes (50, -1 and one past the last interface) open no device.
    EXPECT_EQ(f().ftrScanOpenDeviceOnInterface(50), nullptr);
    EXPECT_EQ(f().ftrScanOpenDeviceOnInterface(-1), nullptr);
    EXPECT_EQ(f().ftrScanOpenDeviceOnInterface(FTR_SCAN_INTERFACES), nullptr);
}

TEST_F(ScannerSimuladoTest, TheFrameSourceReadsTheBaseInterfaceAndOneCompletedCaptureTakesTheFinger) {
    const int a = mundo.pluga("LEITOR_A");
    const int b = mundo.pluga("LEITOR_B");
    ASSERT_TRUE(mundo.colocaDedo(b, "polegar", 80));
    VelmarSimQuadro q{};
    // The frame source reads the base interface: reader A without a finger gives SEM_DEDO, the
    // empty interface 7 gives SEM_LEITOR, and reader B gives the placed finger.
    f().ftrSetBaseInterface(a);
    ASSERT_EQ(leQuadro()(nullptr, &q), 0);
    EXPECT_EQ(q.estado, VELMAR_SIM_SEM_DEDO);
    f().ftrSetBaseInterface(7);
    ASSERT_EQ(leQuadro()(nullptr, &q), 0);
    EXPECT_EQ(q.estado, VELMAR_SIM_SEM_LEITOR);
    f().ftrSetBaseInterface(b);
    ASSERT_EQ(leQuadro()(nullptr, &q), 0);
    EXPECT_EQ(q.estado, VELMAR_SIM_DEDO);
    EXPECT_STREQ(q.dedo, "polegar");
    EXPECT_EQ(q.qualidade, 80u);
    ASSERT_NE(q.pixels, nullptr);
    EXPECT_EQ(q.largura, static_cast<std::uint32_t>(VELMAR_SIM_SCANNER_LARGURA));
    EXPECT_EQ(q.altura, static_cast<std::uint32_t>(VELMAR_SIM_SCANNER_ALTURA));
    EXPECT_TRUE(mundo.estado(b).dedoColocado) << "a frame alone (a cancelled capture) leaves the finger";
    ASSERT_EQ(leQuadro()(nullptr, &q), 0);
    // Completing the capture clears B's finger, counts one capture and keeps B's last frame of
    // width times height bytes; A keeps none.
    capturaFeita();
    EXPECT_FALSE(mundo.estado(b).dedoColocado);
    EXPECT_EQ(mundo.estado(b).capturas, 1u);
    EXPECT_EQ(mundo.ultimoQuadro(b).size(),
              static_cast<std::size_t>(VELMAR_SIM_SCANNER_LARGURA * VELMAR_SIM_SCANNER_ALTURA));
    EXPECT_TRUE(mundo.ultimoQuadro(a).empty());
    ASSERT_EQ(leQuadro()(nullptr, &q), 0);
    EXPECT_EQ(q.estado, VELMAR_SIM_SEM_DEDO) << "the finger was taken by the first capture";

    ASSERT_TRUE(mundo.colocaDedo(b, "indicador", 80));
    ASSERT_EQ(leQuadro()(nullptr, &q), 0);
    // Capture completed after a re-placement does not take the newer finger, so it is still on the
    // reader afterwards.
    ASSERT_TRUE(mundo.colocaDedo(b, "indicador", 80)); // placed again: the frame above was of the earlier one
    capturaFeita();
    EXPECT_TRUE(mundo.estado(b).dedoColocado);
    ASSERT_TRUE(mundo.retiraDedo(b));
    ASSERT_EQ(leQuadro()(nullptr, &q), 0);
    EXPECT_EQ(q.estado, VELMAR_SIM_SEM_DEDO) << "a lifted finger is not captured";
    // Interface 9 has no reader, so placing a finger there is refused.
    EXPECT_FALSE(mundo.colocaDedo(9, "x", 50)) << "no reader there";
}

// Mean absolute difference of two frames.
double diferenca(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Sums over a's length and divides by it, so both frames must be the same size; 0 means
    // identical frames and the largest possible value is 255.
    double soma = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        soma += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return soma / static_cast<double>(a.size());
}

TEST_F(ScannerSimuladoTest, FramesShowWhichFingerIsOnTheReader) {
    const int n = mundo.pluga("DESENHOS");
    f().ftrSetBaseInterface(n);
    VelmarSimQuadro q{};
    // Each capture places a finger at quality 100, reads one frame, completes it and returns the
    // frame kept for the reader.
    const auto captura = [&](const char* dedo) {
        mundo.colocaDedo(n, dedo, 100);
        leQuadro()(nullptr, &q);
        capturaFeita();
        return mundo.ultimoQuadro(n);
    };
    const auto ana1 = captura("ana-polegar");
    const auto ana2 = captura("ana-polegar");
    const auto bia = captura("bia-indicador");
    ASSERT_EQ(ana1.size(), bia.size());
    // The same finger twice differs only by its noise; another finger has other ridges.
    EXPECT_LT(diferenca(ana1, ana2), 12.0);
    // A different finger must differ by more than three times the same-finger distance, which
    // itself must stay under 12 grey levels.
    EXPECT_GT(diferenca(ana1, bia), 3 * diferenca(ana1, ana2));
}

} // namespace
} // namespace velmar
