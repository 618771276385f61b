// The fingerprint module on the libfprint driver, over libfprint's own virtual reader with storage:
// plug, multi-touch enrolment with its controller dialogue, identification forwarded as input, unknown
// and deleted fingers, retry and error reports with recovery, import, unplug and shutdown.
#include "base/HeadlessMainLoop.h"
#include "finger/TDM.h"
#include "finger/TemplateTexto.h"
#include "fprint/CriaModuloLibfprint.h"
#include "fprint/TFingerLibfprint.h"
#include "testing/LeitorVirtual.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::LeitorVirtual;
using testing::waitUntil;

const std::string kLeitor = TFingerLibfprint::idDoLeitor("virtual_device_storage", "0");

// Records what the module asks of the rest of the program.
class HostGravador : public FingerHost {
public:
    std::string NumSeriePLCPadrao() override { return "PLC1"; }
    void comando(const std::string&, int, int, const std::string& texto, int) override {
        std::lock_guard lock(m);
        comandos.push_back(texto);
    }
    void textoRecebido(const std::string& texto, const std::string& ns, const std::string& disp) override {
        std::lock_guard lock(m);
        encaminhados.push_back(texto + "|" + ns + "|" + disp);
    }
    bool querImagem() override { return false; }
    void BMPRecebido(const std::string&, const std::string&, const std::string&) override {}
    void leitorNaLista(const std::string& ns) override {
        std::lock_guard lock(m);
        lista.push_back(ns);
    }
    void leitorForaDaLista(const std::string& ns) override {
        std::lock_guard lock(m);
        std::erase(lista, ns);
    }
    void registraOnline(const std::string&) override {}
    void registraOffline(const std::string&) override {}

    template <typename T>
    T copia(const T& v) {
        std::lock_guard lock(m);
        return v;
    }

    std::mutex m;
    std::vector<std::string> comandos, encaminhados, lista;
};

class LibfprintTest : public ::testing::Test {
protected:
    void SetUp() override {
        laco.start();
        dm = std::make_unique<TDM>((pasta / "Digitais.bin").string());
        abre();
    }
    void TearDown() override {
        fecha();
        laco.stop();
    }
    void abre() {
        ASSERT_TRUE(laco.invoke([&] { modulo = criaModuloLibfprint(host, laco, dm.get()); }));
        ASSERT_TRUE(waitUntil([&] { return log.has("sensor Plugado idSensor: " + kLeitor); }, 20s))
            << "libfprint's virtual reader with storage did not appear (FP_VIRTUAL_DEVICE_STORAGE): the "
               "installed libfprint lacks its virtual devices";
        // The plug line is written before the module lists the reader.
        ASSERT_TRUE(waitUntil([&] {
            const auto l = host.copia(host.lista);
            return std::find(l.begin(), l.end(), kLeitor) != l.end();
        }));
    }
    void fecha() {
        if (modulo) {
            ASSERT_TRUE(laco.invoke([&] { modulo.reset(); }));
        }
    }
    // Waits until the reader identifies among n prints: a scan sent then meets the current gallery.
    void galeriaCom(int n) {
        const std::string linha = "FingerMSG idSensor:" + kLeitor + " MSG: Identificando entre " +
                                  std::to_string(n) + " digital(is)";
        ASSERT_TRUE(waitUntil([&] {
            const auto t = log.texts();
            const auto ultima = std::find_if(t.rbegin(), t.rend(), [](const std::string& s) {
                return s.find("MSG: Identificando entre") != std::string::npos;
            });
            return ultima != t.rend() && *ultima == linha;
        })) << linha;
    }
    // Enrols dedo for usuario through cadastraDigital, touching the reader as often as it asks.
    std::string cadastra(const std::string& usuario, int idx, const std::string& dedo) {
        const std::size_t antes =
            log.count("FingerMSG idSensor:" + kLeitor + " MSG: Cadastro: coloque o dedo");
        auto f = std::async(std::launch::async,
                            [&] { return modulo->cadastraDigital(kLeitor, "", usuario, idx); });
        const bool pronto = waitUntil([&] {
            return log.count("FingerMSG idSensor:" + kLeitor + " MSG: Cadastro: coloque o dedo 5 vez(es)") >
                   antes;
        });
        EXPECT_TRUE(pronto) << "the reader never switched to enrolment\n"
                            << ::testing::PrintToString(log.texts());
        for (int i = 0; pronto && i < 5; ++i)
            EXPECT_TRUE(leitor.envia("SCAN " + dedo)) << leitor.erro();
        if (f.wait_for(20s) != std::future_status::ready)
            return "<no answer>";
        return f.get();
    }
    // Scans dedo on the identifying reader and waits until the module has handled the capture.
    void identifica(const std::string& dedo) {
        const std::size_t antes = log.count("Imagem Capturada idSensor: " + kLeitor);
        ASSERT_TRUE(leitor.envia("SCAN " + dedo)) << leitor.erro();
        ASSERT_TRUE(waitUntil([&] { return log.count("Imagem Capturada idSensor: " + kLeitor) > antes; }));
        // Forwarding follows the capture line in the same handler; the loop's next turn has it done.
        ASSERT_TRUE(laco.invoke([] {}));
    }

    testing::TempFolder pasta{"fprint"};
    LeitorVirtual leitor{pasta.str()};
    testing::LogRecorder log;
    HeadlessMainLoop laco;
    std::unique_ptr<TDM> dm;
    HostGravador host;
    std::unique_ptr<TDMFinger> modulo;
};

TEST_F(LibfprintTest, EnrolIdentifyUnknownAndDelete) {
    EXPECT_EQ(host.copia(host.lista), std::vector<std::string>{kLeitor});
    EXPECT_EQ(modulo->numeroSeriePadrao(), kLeitor);

    const std::string texto = cadastra("77", 2, "dedo-maria");
    ASSERT_NE(texto.find("\r\n"), std::string::npos) << texto;
    const TTemplateFinger t = templateDeTexto(texto);
    EXPECT_EQ(t.Usuario, "77");
    EXPECT_EQ(t.IndiceDedo, 2);
    EXPECT_GT(t.tamanho(), 0);
    EXPECT_EQ(host.copia(host.comandos), (std::vector<std::string>{"COLOQUE O DEDO", "CADASTRAMENTO OK"}));
    ASSERT_EQ(TTemplateFinger::Lista(dm.get()).size(), 1u);
    // The reader made 5 touches of it; the 5 s wait started again at each.
    EXPECT_EQ(modulo->cadastraDigital(kLeitor, "", "77", 2), "DIGITAL JA CADASTRADA");

    galeriaCom(1);
    identifica("dedo-maria");
    EXPECT_EQ(host.copia(host.encaminhados), std::vector<std::string>{"77|" + kLeitor + "|finger"});
    EXPECT_TRUE(log.has("Usuario :77"));

    identifica("dedo-desconhecido");
    EXPECT_EQ(host.copia(host.encaminhados).size(), 1u);

    EXPECT_EQ(modulo->excluiDigital("77", 2), "OK");
    galeriaCom(0);
    identifica("dedo-maria");
    EXPECT_EQ(host.copia(host.encaminhados).size(), 1u);
    EXPECT_TRUE(TTemplateFinger::Lista(dm.get()).empty());

    // Deleted from the reader's own storage too: the same finger enrols again, and its text imports.
    const std::string denovo = cadastra("77", 2, "dedo-maria");
    ASSERT_NE(denovo.find("\r\n"), std::string::npos) << denovo;
    EXPECT_EQ(modulo->excluiTodasDigitais("77"), "OK");
    galeriaCom(0);
    EXPECT_EQ(modulo->cadastraTemplateDigital(denovo), "OK");
    galeriaCom(1);
    ASSERT_EQ(TTemplateFinger::Lista(dm.get()).size(), 1u);
    EXPECT_EQ(TTemplateFinger::Lista(dm.get()).front().Usuario, "77");
}

// The reader itself refuses a finger it already holds for someone else.
TEST_F(LibfprintTest, AFingerTheReaderHoldsIsADuplicate) {
    ASSERT_NE(cadastra("10", 1, "dedo-ana").find("\r\n"), std::string::npos);
    EXPECT_EQ(cadastra("11", 1, "dedo-ana"), "DIGITAL JA EXISTE");
    EXPECT_EQ(host.copia(host.comandos).back(), "DIGITAL DUPLICADA");
    EXPECT_EQ(TTemplateFinger::Lista(dm.get()).size(), 1u);
}

TEST_F(LibfprintTest, RetryAndErrorAreReportedAndTheReaderGoesOn) {
    ASSERT_NE(cadastra("5", 1, "dedo-jose").find("\r\n"), std::string::npos);
    galeriaCom(1);
    ASSERT_TRUE(leitor.envia("RETRY 0")) << leitor.erro();
    ASSERT_TRUE(waitUntil([&] { return log.contains("MSG: Repita a leitura:"); }));
    ASSERT_TRUE(leitor.envia("ERROR 0")) << leitor.erro();
    ASSERT_TRUE(waitUntil([&] { return log.contains("MSG: Erro na identificacao:"); }));
    identifica("dedo-jose");
    EXPECT_EQ(host.copia(host.encaminhados), std::vector<std::string>{"5|" + kLeitor + "|finger"});
}

// No touch for 5 s: "TIME OUT"; the reader is back to identification.
TEST_F(LibfprintTest, AnEnrolmentWithoutTouchesTimesOut) {
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(modulo->cadastraDigital(kLeitor, "", "9", 1), "TIME OUT");
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 4900ms);
    EXPECT_EQ(host.copia(host.comandos), (std::vector<std::string>{"COLOQUE O DEDO", "TEMPO ACABOU"}));
    galeriaCom(0);
    identifica("dedo-qualquer");
    EXPECT_TRUE(host.copia(host.encaminhados).empty());
}

TEST_F(LibfprintTest, UnplugMidScanRaisesTheUnplugEvent) {
    galeriaCom(0);
    ASSERT_TRUE(leitor.envia("UNPLUG")) << leitor.erro();
    ASSERT_TRUE(waitUntil([&] { return log.has("sensor Desplugado idSensor: " + kLeitor); }));
    EXPECT_TRUE(host.copia(host.lista).empty());
    EXPECT_EQ(modulo->cadastraDigital("", "", "1", 1), "NUMERO DE SERIE NAO ENCONTRADO");
}

// libfprint identifies on every reader by itself and has no light, image, threshold or version of
// ours: its one ability beyond the common part is its own enrolment.
TEST_F(LibfprintTest, TheDriversOneAbilityIsItsOwnEnrolment) {
    using Ability = TFingerComum::Ability;
    for (const Ability a : {Ability::Capture, Ability::Blink, Ability::Snapshot, Ability::Tuning,
                            Ability::Version, Ability::CaptureMode, Ability::Enrolment})
        EXPECT_EQ(modulo->FingerLeitor().has(a), a == Ability::Enrolment) << static_cast<int>(a);
}

} // namespace
} // namespace velmar
