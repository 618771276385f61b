/*
 * Tests the main window against the program's real objects: a temporary data folder, the INI
 * config, the cache, the USB controller over a simulated HID library, the PLC control and the
 * window, all built in SetUp in the program's order around a headless loop and a scripted view.
 * Each test drives one behaviour: simulated controller plugs and sensors, password rules, remote
 * INI reads and writes, MQTT status text, the allowed-clients list, link status, the log memo and
 * the audit trail. Window state is read and changed on the loop thread through onLoop and
 * eventually, while settings calls such as atualizaIni run from the test thread.
 */
#include "ui/TfrmPrincipal.h"
#include "base/HeadlessMainLoop.h"
#include "base/OperatorLog.h"
#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "device/TControladorUSB.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "records/TdmCache.h"
#include "testing/LogRecorder.h"
#include "testing/RecordingTrail.h"
#include "testing/TempFolder.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"
#include "ui/HeadlessWindowView.h"
#include "ui/LogMemo.h"

#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace velmar;
using namespace std::chrono_literals;

namespace {

// A view that answers the password prompt with a scripted text and records warnings.
class ScriptedView : public HeadlessWindowView {
public:
    // What askPassword returns; PasswordRulesOfOkAndOpen sets an empty optional and expects it
    // refused just like a wrong password.
    std::optional<std::string> typed;
    std::vector<std::string> warnings;
    bool visible = false;
    bool isVisible() override { return visible; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    std::optional<std::string> askPassword(const std::string&, const std::string&) override { return typed; }
    void warn(const std::string& text) override { warnings.push_back(text); }
    // Atomic because the test thread reads the count while the loop thread bumps it through
    // modelChanged.
    std::atomic<int> redraws{0};
    void modelChanged() override { ++redraws; }
};

struct MainWindowTest : ::testing::Test {
    velmar::testing::TempFolder pasta{"janela"};
    fs::path dir = pasta.path();
    HeadlessMainLoop loop;
    ScriptedView view;
    LogMemo memo;
    velmar::testing::LogRecorder sink;
    // Shared with TControladorUSB, so the tests plug, unplug and read the display of controllers
    // the window sees.
    std::shared_ptr<SimulatedHidLibrary> sim = std::make_shared<SimulatedHidLibrary>();
    std::unique_ptr<TConfigIni> config;
    std::unique_ptr<TdmCache> cache;
    std::unique_ptr<TControladorUSB> usb;
    std::unique_ptr<TPLCCtrl> plc;
    std::unique_ptr<TfrmPrincipal> janela;

    // The objects the program builds, in its order.
    void SetUp() override {
        // Points the data folder at the temporary one, so TConfigIni::caminhoIni and files such as
        // lstClientes.txt resolve there; TearDown clears it again.
        setPastaDadosOverride(dir.string());
        config = std::make_unique<TConfigIni>(TConfigIni::caminhoIni());
        cache = std::make_unique<TdmCache>(pastaPrograma());
        // Written before carregaConfig runs, so the window loads them;
        // CacheGroupLimitsAndRemoteSettings expects the URL written here as the forwarding URL.
        config->escrever("CONFIG", "USAR_PROXY", "0");
        config->escrever("CONFIG", "COMANDO_TECLADO", "http://127.0.0.1:1/nada");
        // Started before the USB controller and window are built on it, and before onLoop, whose
        // invoke must succeed.
        loop.start();
        usb = std::make_unique<TControladorUSB>(loop, sim);
        plc = std::make_unique<TPLCCtrl>(*config, *cache, *usb);
        janela = std::make_unique<TfrmPrincipal>(loop, view, *config, *plc, *usb, &memo);
        // Lets the PLC control reach the window; TearDown undoes this first.
        plc->defineJanelaPrincipal(janela.get());
        onLoop([&] {
            janela->carregaConfig();
            janela->ligaEventosUSB();
        });
    }
    // Reverses SetUp: the PLC forgets the window, the PLC and USB objects go while the loop still
    // runs, and the window, cache and config are destroyed only after the loop stops.
    void TearDown() override {
        plc->defineJanelaPrincipal(nullptr);
        plc.reset();
        usb.reset();
        loop.stop();
        janela.reset();
        cache.reset();
        config.reset();
        setPastaDadosOverride("");
    }
    // A failed invoke aborts only this helper, but the fatal failure is still recorded for the
    // test.
    void onLoop(const std::function<void()>& fn) { ASSERT_TRUE(loop.invoke(fn)); }
    // pred runs on the loop thread, where the window's state lives.
    bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
        // Each poll runs pred through invoke; if invoke does not run it, ok stays false and
        // polling goes on until the timeout.
        return velmar::testing::waitUntil(
            [&] {
                bool ok = false;
                loop.invoke([&] { ok = pred(); });
                return ok;
            },
            timeout);
    }
};

const std::string kA = "0000000000001234";

} // namespace

TEST_F(MainWindowTest, PluggedControllerIsListedOnceWithItsDefaultText) {
    // A section named by a controller's serial supplies its default display text; kA has none and
    // shows the password prompt instead.
    config->escrever("0000000000005678", "TEXTO_PADRAO", "BEM VINDO");
    sim->plugController(kA);
    sim->plugController(std::string("0000000000005678"));
    ASSERT_TRUE(eventually([&] { return janela->lstDispositivos().size() == 2; }));
    const auto handleA = sim->controllerHandle(kA);
    const auto handleB = sim->controllerHandle("0000000000005678");
    EXPECT_TRUE(eventually(
        [&] { return sim->displayLine(handleA, 1).find("DIGITE SUA SENHA") != std::string::npos; }));
    EXPECT_TRUE(
        eventually([&] { return sim->displayLine(handleB, 1).find("BEM VINDO") != std::string::npos; }));
    // A repeated plug event must not add a second row for the same serial.
    onLoop([&] { janela->plcConectada(kA); }); // a second plug event for the same controller
    EXPECT_EQ(janela->lstDispositivos().size(), 2u);
    EXPECT_EQ(janela->lstDispositivos()[0].ns, kA);
    EXPECT_EQ(janela->lstDispositivos()[0].dispositivo, "plc");
    EXPECT_TRUE(sink.contains("> PLC CONECTADA"));

    // Unplugging removes the row and the PLC control's entry for that serial.
    sim->unplug(handleA);
    EXPECT_TRUE(eventually([&] { return janela->lstDispositivos().size() == 1; }));
    EXPECT_FALSE(plc->existe(kA));
}

TEST_F(MainWindowTest, SensorAndKeypadEventsAreLoggedAndForwarded) {
    velmar::testing::TestPage page;
    page.reply({200, "{}"});
    onLoop([&] {
        // The processing URL goes to the test page, and salvaConfig makes it the forwarding
        // target.
        janela->controles().edtprocessamento = page.url("/p");
        janela->salvaConfig();
    });
    sim->plugController(kA);
    ASSERT_TRUE(eventually([&] { return plc->existe(kA); }));
    sim->setSensor(sim->controllerHandle(kA), 2, true);
    EXPECT_TRUE(eventually([&] { return sink.contains("plc-" + kA + "> Sensor acionado: 2"); }));
    ASSERT_TRUE(page.waitForRequests(1)) << "the sensor event never reached the page";
    // Sensor 2 is sent as info=sensor2 with the reader's serial and the device kind.
    EXPECT_EQ(page.requests()[0].body, "info=sensor2&nsLeitor=" + kA + "&dispositivo=plc");
    page.stop();
}

TEST_F(MainWindowTest, PasswordRulesOfOkAndOpen) {
    onLoop([&] {
        auto& c = janela->controles();
        c.edtSenhaConfig = "abc";
        c.senhaEditada = true;
        c.edtPortaTCP = "9999";
        // A non-empty return is the refusal text; the TCP port shows nothing was written, as it
        // keeps its 8080 default.
        EXPECT_FALSE(janela->btnSalvarClick().empty());
    });
    EXPECT_EQ(config->ler("CONFIG", "PORTA_TCP"), "8080"); // nothing saved
    EXPECT_FALSE(config->temSenhaConfig());
    onLoop([&] {
        auto& c = janela->controles();
        c.edtSenhaConfig = "12345";
        EXPECT_TRUE(janela->btnSalvarClick().empty());
    });
    EXPECT_EQ(config->ler("CONFIG", "PORTA_TCP"), "9999");
    EXPECT_TRUE(config->confereSenhaConfig("12345"));

    // Both a wrong password and an empty answer give the same warning and keep the window hidden.
    for (const std::optional<std::string>& typed :
         {std::optional<std::string>("54321"), std::optional<std::string>()}) {
        view.warnings.clear();
        view.typed = typed;
        onLoop([&] { janela->Abrir1Click(); });
        EXPECT_FALSE(view.visible);
        ASSERT_EQ(view.warnings.size(), 1u);
        EXPECT_EQ(view.warnings[0], "Senha incorreta, acesso negado");
    }
    view.typed = "12345";
    onLoop([&] { janela->Abrir1Click(); });
    EXPECT_TRUE(view.visible);

    // an empty password saves and turns the prompt off
    onLoop([&] {
        janela->controles().edtSenhaConfig = "";
        janela->controles().senhaEditada = true;
        EXPECT_TRUE(janela->btnSalvarClick().empty());
    });
    EXPECT_FALSE(config->temSenhaConfig());
}

TEST_F(MainWindowTest, CacheGroupLimitsAndRemoteSettings) {
    // A value that is not an integer is refused before anything is written.
    EXPECT_EQ(janela->atualizaIni("CONFIG", "CACHE", "abc"), "VALOR INTEIRO INVALIDO");
    // 7 is accepted yet stored as 2, and the cache radio group shows item 2; -5 below leaves no
    // item selected.
    EXPECT_EQ(janela->atualizaIni("CONFIG", "CACHE", "7"), "OK");
    EXPECT_EQ(config->ler("CONFIG", "CACHE"), "2");
    onLoop([&] { EXPECT_EQ(janela->controles().rgCacheItemIndex, 2); });
    EXPECT_EQ(janela->atualizaIni("CONFIG", "CACHE", "-5"), "OK");
    onLoop([&] { EXPECT_EQ(janela->controles().rgCacheItemIndex, -1); });

    // Section and identifier are trimmed, so " CONFIG " finds the CONFIG section.
    EXPECT_EQ(janela->buscaIni(" CONFIG ", "PORTA_TCP"), "8080");
    EXPECT_EQ(janela->buscaIni("", "X"), "secao invalida");
    EXPECT_EQ(janela->buscaIni("CONFIG", " "), "identificador invalido");
    EXPECT_EQ(janela->atualizaIni("CONFIG", "NOVA", "1"), "ident nao existe");
    EXPECT_EQ(janela->atualizaIni("CONFIG", "CACHE", " "), "valor invalido");
    EXPECT_EQ(janela->atualizaIni("CONFIG", "USAR_METODO_POST", "0"), "OK");
    EXPECT_FALSE(janela->encaminhamento().post);
    // The refused URL leaves the earlier forwarding URL in force.
    EXPECT_EQ(janela->atualizaLinkProcessamento("http://127.0.0.1:1/x"), "URL INVALIDA");
    EXPECT_EQ(janela->encaminhamento().urlProcessamento, "http://127.0.0.1:1/nada");
}

// The program re-reads a section a remote change touched; an empty MQTT URL (the bridge off) is the one
// empty value taken.
TEST_F(MainWindowTest, RemoteChangesNameTheirSectionAndOnlyTheMqttUrlMayBeEmptied) {
    config->escrever("MQTT", "URL", "mqtt://127.0.0.1:1883");
    config->escrever("MQTT", "PREFIXO", "a/b");
    std::vector<std::string> secoes;
    janela->setOnIniAlterado([&](const std::string& secao) { secoes.push_back(secao); });

    // Section and key match without case; the listener receives the section as it was given.
    EXPECT_EQ(janela->atualizaIni("mqtt", "prefixo", "c/d"), "OK");
    EXPECT_EQ(janela->atualizaIni("MQTT", "PREFIXO", " "), "valor invalido");
    EXPECT_EQ(janela->atualizaIni("MQTT", "NOVA", "1"), "ident nao existe");
    EXPECT_EQ(janela->atualizaIni("CONFIG", "COMANDO_BMP", ""), "valor invalido");
    // A blank MQTT URL is taken and stored empty, unlike a blank value for any other key.
    EXPECT_EQ(janela->atualizaIni("MQTT", "URL", " "), "OK");
    EXPECT_EQ(config->ler("MQTT", "URL"), "");
    EXPECT_EQ(janela->atualizaIni("CONFIG", "CACHE", "1"), "OK");
    // The three failed calls notify nothing; only the three written changes do.
    EXPECT_EQ(secoes, (std::vector<std::string>{"mqtt", "MQTT", "CONFIG"}))
        << "only changes that were written";
}

TEST_F(MainWindowTest, TheMqttConnectionIsShownOnlyWhileThereIsABridge) {
    // Before any bridge state is set the status text is empty.
    EXPECT_EQ(janela->textoEstadoMqtt(), "");
    const int antes = view.redraws;
    for (const auto& [estado, texto] :
         {std::pair{TfrmPrincipal::EstadoMqtt::Desconectado, "MQTT desconectado"},
          {TfrmPrincipal::EstadoMqtt::Conectado, "MQTT conectado"},
          {TfrmPrincipal::EstadoMqtt::Desligado, ""}}) {
        janela->defineEstadoMqtt(estado); // from the bridge's thread in the program
        EXPECT_EQ(janela->estadoMqtt(), estado);
        EXPECT_EQ(janela->textoEstadoMqtt(), texto);
    }
    // Each of the three state changes asks the view to redraw once, on the loop thread.
    EXPECT_TRUE(eventually([&] { return view.redraws >= antes + 3; })) << "the view is redrawn on the loop";
}

TEST_F(MainWindowTest, TheSettingsPasswordIsSetRemotelyAsTheWindowSetsItAndNeverRead) {
    velmar::testing::LogRecorder log;
    // "abcd" is refused and no password gets set.
    EXPECT_EQ(janela->atualizaIni("PROTECAO", "SENHA_CONFIG", "abcd"), "valor invalido");
    EXPECT_FALSE(config->temSenhaConfig());
    EXPECT_EQ(janela->atualizaIni("protecao", " senha_config ", "Remota-123"), "OK");
    EXPECT_TRUE(config->confereSenhaConfig("Remota-123")) << "in force at once";
    // The stored value is an Argon2id hash, not the text given.
    EXPECT_EQ(config->ler("PROTECAO", "SENHA_CONFIG").rfind("$argon2id$", 0), 0u);
    // Reading the password back gives an empty string whatever the case of the names.
    EXPECT_EQ(janela->buscaIni("PROTECAO", "SENHA_CONFIG"), "");
    EXPECT_EQ(janela->buscaIni("Protecao", "Senha_Config"), "");
    // The plain password never reaches the log.
    EXPECT_FALSE(log.contains("Remota-123"));
}

TEST_F(MainWindowTest, AllowedClientsFromTheDataFolder) {
    // CRLF endings are stripped and the blank line yields no entry.
    std::ofstream(dir / "lstClientes.txt") << "127.0.0.1\r\nlocalhost\r\n\r\n";
    onLoop([&] { janela->carregaClientes(); });
    EXPECT_EQ(janela->clientesAutorizados(), (std::vector<std::string>{"127.0.0.1", "localhost"}));

    // A list that cannot be read refuses everyone, logged once; a repaired one is read again on demand.
    velmar::testing::LogRecorder log;
    fs::remove(dir / "lstClientes.txt");
    // A directory at the file's path makes the list unreadable.
    fs::create_directory(dir / "lstClientes.txt");
    onLoop([&] { janela->carregaClientes(); });
    // Loaded twice to show the unreadable list is logged only once.
    onLoop([&] { janela->carregaClientes(); });
    EXPECT_EQ(janela->clientesAutorizados(), std::nullopt);
    EXPECT_EQ(log.count("lstClientes.txt nao pode ser lido"), 1u);
    fs::remove(dir / "lstClientes.txt");
    std::ofstream(dir / "lstClientes.txt") << "10.0.0.1\n";
    // Called from the test thread; it posts the re-read to the loop.
    janela->releClientesIlegiveis();
    // An empty task waits for the posted re-read to finish.
    onLoop([] {}); // the re-read was posted before this
    EXPECT_EQ(janela->clientesAutorizados(), (std::vector<std::string>{"10.0.0.1"}));

    // A file that disappears, and "Cancelar" then, keep the list in force.
    fs::remove(dir / "lstClientes.txt");
    // Cancelling reloads nothing from a missing file, so the last list read stays in force.
    onLoop([&] { janela->btnCancelarClick(); });
    EXPECT_EQ(janela->clientesAutorizados(), (std::vector<std::string>{"10.0.0.1"}));
}

TEST_F(MainWindowTest, LinkStatus) {
    onLoop([&] {
        // The error icon sets the not-connected text and turns the proxy keep-alive timer off.
        janela->mostraIconeErro();
        EXPECT_EQ(janela->estadoLink().lbStatusProxy, "Não conectado ao servidor korvenhall");
        EXPECT_FALSE(janela->estadoLink().TimerPxyVivo);
        // Turning the proxy off clears the status line.
        janela->ckProxyClick(false); // not in use: the status clears
        EXPECT_EQ(janela->estadoLink().lbStatusProxy, "");
    });
}

TEST_F(MainWindowTest, LimparLogEmptiesTheMemo) {
    onLoop([&] {
        memo.append({"uma linha", "outra linha"});
        ASSERT_EQ(memo.lines().size(), 2u);
        // Clearing through the window empties the memo it was given in SetUp.
        janela->btnLimparClick();
        EXPECT_TRUE(memo.lines().empty());
        memo.append({"depois"});
        EXPECT_EQ(memo.lines().size(), 1u) << "the memo keeps taking lines after being emptied";
    });
}

TEST_F(MainWindowTest, SavingTheSettingsIsRecordedAsTheWindowsWithThePasswordHidden) {
    velmar::testing::RecordingTrail trail;
    // Only btnSalvarClick's save is expected to reach this trail.
    janela->defineAuditoria(&trail);
    onLoop([&] {
        auto& c = janela->controles();
        c.edtSenhaConfig = "segredo-da-janela";
        c.senhaEditada = true;
        c.edtPortaTCP = "9090";
        EXPECT_TRUE(janela->btnSalvarClick().empty());
    });
    // Loading the settings and remote changes are not the window's own writes.
    onLoop([&] { janela->carregaConfig(); });
    EXPECT_EQ(janela->atualizaIni("CONFIG", "CACHE", "1"), "OK");

    const auto entries = trail.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].via, "janela");
    EXPECT_EQ(entries[0].operacao, "salvaConfig");
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[0], "PORTA_TCP"), "9090");
    // The password argument is masked as "***".
    EXPECT_EQ(velmar::testing::RecordingTrail::arg(entries[0], "SENHA_CONFIG"), "***");
    // No argument, under any name, carries any part of the password text.
    for (const auto& [name, value] : entries[0].argumentos)
        EXPECT_EQ(value.find("segredo"), std::string::npos) << name;
}
