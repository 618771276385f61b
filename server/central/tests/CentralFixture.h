// A whole central link for one test: a temporary program folder with its config.ini, the main loop on
// a thread, simulated controllers, the coordinator, the test central server and the link with its
// forwarding thread, wired as the program wires them.
#pragma once

#include "base/HeadlessMainLoop.h"
#include "central/TDMClientPxy.h"
#include "central/TThreadComunicaPxy.h"
#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "device/TControladorUSB.h"
#include "device/TVelmar.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "records/TdmCache.h"
#include "testing/CentralTestServer.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"
#include "testing/TestPki.h"
#include "testing/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace velmar::testing {

constexpr const char* kSenhaTeste = "Sx9-central-12";

// The window as the link sees it: counts the state displays, holds the device list.
struct JanelaGravada : JanelaPxy {
    std::mutex m;
    std::vector<std::string> estados; // "ok" / "erro", in order
    std::vector<std::string> dispositivos;
    void mostraIconeOK() override {
        std::lock_guard lock(m);
        estados.push_back("ok");
    }
    void mostraIconeErro() override {
        std::lock_guard lock(m);
        estados.push_back("erro");
    }
    std::vector<std::string> numerosSerieDispositivos() override {
        std::lock_guard lock(m);
        return dispositivos;
    }
    std::size_t conta(const std::string& estado) {
        std::lock_guard lock(m);
        return static_cast<std::size_t>(std::count(estados.begin(), estados.end(), estado));
    }
    std::string ultimo() {
        std::lock_guard lock(m);
        return estados.empty() ? std::string() : estados.back();
    }
};

// The coordinator's view of the window: the central switch is on.
struct JanelaPrincipalCentral : MainWindowLink {
    bool existeDispositivo(const std::string&) override { return true; }
    bool usaServidorCentral() override { return true; }
    std::string buscaIni(const std::string&, const std::string&) override { return "x"; }
    std::string atualizaIni(const std::string&, const std::string&, const std::string&) override {
        return "OK";
    }
    std::string atualizaLinkProcessamento(const std::string&) override { return "OK"; }
};

class CentralFixture {
public:
    using json = nlohmann::ordered_json;

    // tls: the server uses a certificate for 127.0.0.1 from a throw-away authority given in PXY_CA.
    explicit CentralFixture(bool tls = false,
                            std::chrono::milliseconds intervalo = std::chrono::milliseconds(150))
        : intervalo_(intervalo) {
        setPastaDadosOverride(folder.str());
        config = std::make_unique<TConfigIni>(TConfigIni::caminhoIni());
        cache = std::make_unique<TdmCache>(pastaPrograma());
        if (tls) {
            const KeyAndCertificate kc = pki.issue("IP:127.0.0.1");
            server = std::make_unique<CentralTestServer>(kc.certificatePem, kc.keyPem);
            const auto ca = folder / "ca.pem";
            std::ofstream(ca) << pki.authorityPem();
            config->setPxyCa(ca.string());
        } else {
            server = std::make_unique<CentralTestServer>();
        }
        server->senhaEsperada(kSenhaTeste);
        TConfigIni& cfg = *config;
        cfg.setServidorPxy("127.0.0.1");
        cfg.setPortaPxy(server->port());
        cfg.setPxyTls(tls);
        cfg.setConexaoTimeOut(2000);
        cfg.setLeituraTimeOut(2000);
        cfg.setFalaSempreDireto(false);
        loop.start();
        usb = std::make_unique<TControladorUSB>(loop, sim);
        ctrl = std::make_unique<TPLCCtrl>(*config, *cache, *usb);
        ctrl->defineJanelaPrincipal(&janelaPrincipal);
    }
    ~CentralFixture() {
        desligaLink();
        ctrl.reset();
        usb.reset();
        loop.stop();
        server.reset();
        cache.reset();
        config.reset();
        setPastaDadosOverride("");
    }

    TDMClientPxy::Opcoes opcoes() {
        TDMClientPxy::Opcoes o;
        o.intervaloTentativa = intervalo_;
        o.intervaloVivo = intervalo_;
        o.senha = [](std::string&) { return std::optional<std::string>(kSenhaTeste); };
        return o;
    }
    void criaLink(TDMClientPxy::Opcoes o) {
        link = std::make_unique<TDMClientPxy>(
            loop, *config, janela, [this](const json& v) { return ctrl->trataRespostaDoPxy(v); },
            std::move(o));
        ctrl->defineLinkCentral(link.get());
        ctrl->defineThreadComunicaPxy(std::make_unique<TThreadComunicaPxy>(*link, *ctrl, *config));
    }
    void criaLink() { criaLink(opcoes()); }
    // In the program's shutdown order: the forwarding thread, then the link.
    void desligaLink() {
        if (!link)
            return;
        ctrl->defineThreadComunicaPxy(nullptr);
        ctrl->defineLinkCentral(nullptr);
        link.reset();
    }
    // Switches the link on from the loop, as the window's check box does.
    void ligaProxy(bool usar) {
        loop.invoke([&] { link->defineUsoProxy(usar); });
    }
    bool conecta() {
        ligaProxy(true);
        return waitUntil([&] { return link->conectado() && server->conta("TCallbackSM.registra") > 0; });
    }

    // Plugs a simulated controller and registers it, as the main window does.
    HidHandle plug(const std::string& serie) {
        const HidHandle h = sim->plugController(serie);
        waitUntil([&] {
            const auto l = usb->listaPLC();
            return std::find(l.begin(), l.end(), serie) != l.end();
        });
        auto plc = std::make_unique<TVelmar>(*usb);
        plc->InicializaPLC(serie);
        [[maybe_unused]] auto sobra = ctrl->add(serie, std::move(plc));
        return h;
    }
    std::string tela(HidHandle h) {
        const auto linhas = sim->display(h);
        std::string t = linhas[0] + linhas[1] + linhas[2];
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
    // Every completed event log record.
    json registros() {
        using namespace std::chrono;
        return json::parse(cache->obtemLog(local_days{2000y / 1 / 1}, local_days{2100y / 1 / 1}));
    }
    static std::string respostaComando(const std::string& serie, int nRele, const std::string& texto) {
        return json{{"metodo", "comando"}, {"numeroSerie", serie}, {"nRele", nRele},
                    {"releTempo", 3},      {"texto", texto},       {"txttempo", 3000}}
            .dump();
    }

    TempFolder folder{"central"};
    LogRecorder log;
    HeadlessMainLoop loop;
    TestPki pki;
    std::unique_ptr<CentralTestServer> server;
    std::shared_ptr<SimulatedHidLibrary> sim = std::make_shared<SimulatedHidLibrary>();
    std::unique_ptr<TConfigIni> config;
    std::unique_ptr<TdmCache> cache;
    std::unique_ptr<TControladorUSB> usb;
    JanelaGravada janela;
    JanelaPrincipalCentral janelaPrincipal;
    std::unique_ptr<TPLCCtrl> ctrl;
    std::unique_ptr<TDMClientPxy> link;

private:
    std::chrono::milliseconds intervalo_;
};

} // namespace velmar::testing
