/*
 * Runs the central server link against a live test server, once per test. It covers the login, the
 * callback registration and the device list, the retry loop, reconnection with the same id pair,
 * the notices sent on plug and unplug, switching off, callbacks served while a forwarding call
 * waits, and every forwarding outcome. It also covers the bounds on the server's queued requests,
 * how a blocked connect ends at shutdown, protocol errors, TLS verification and where the password
 * comes from. Each test builds a CentralFixture, creates the link with criaLink, and switches it
 * on through ligaProxy on the loop thread. Every check polls observable state with waitUntil
 * rather than timing it, so a slow machine delays a test but does not fail it.
 */
#include "CentralFixture.h"

#include <gtest/gtest.h>

#include "central/SenhaCentral.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

using namespace velmar;
using namespace velmar::testing;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

// The controller serial that the tests plug into the simulator and send events for.
constexpr const char* kPLC1 = "0000000000001234";

// The parameter of LinkTest: nome becomes the test-name suffix through the instantiation's name
// lambda, and tls picks the fixture's transport.
struct Transporte {
    const char* nome;
    bool tls;
};

// Each test of this suite builds its own fixture from GetParam, so it runs twice: once over plain
// TCP and once over TLS.
class LinkTest : public ::testing::TestWithParam<Transporte> {
protected:
    CentralFixture f{GetParam().tls};
};

// --- Connection, registrations and the retry loop, over TLS and plain TCP

TEST_P(LinkTest, ConnectsLogsInRegistersTheCallbackAndSendsTheDeviceList) {
    // Set before the link exists, so that the registration after login reads this list; it arrives
    // as each serial followed by CRLF.
    f.janela.dispositivos = {"111", "222"};
    f.criaLink();
    ASSERT_TRUE(f.conecta()) << "never connected";
    // Exactly one Connect: a further login happens only after a failed attempt.
    const auto connect = f.server->chamadas("DSAdmin.Connect");
    ASSERT_EQ(connect.size(), 1u);
    EXPECT_EQ(connect[0].params["user"], "adm");
    EXPECT_EQ(connect[0].params["password"], kSenhaTeste);
    EXPECT_EQ(connect[0].params["clientId"], f.link->clientId());
    const auto registro = f.server->chamadas("DSAdmin.RegisterCallback");
    ASSERT_EQ(registro.size(), 1u);
    EXPECT_EQ(registro[0].params, (json{{"channel", "CanalPLC"},
                                        {"managerId", f.link->clientId()},
                                        {"callbackId", f.link->CallbackId()}}));
    const auto registra = f.server->chamadas("TCallbackSM.registra");
    ASSERT_EQ(registra.size(), 1u);
    // registra carries the joined list first, then the link's clientId and CallbackId.
    EXPECT_EQ(registra[0].params, json::array({"111\r\n222\r\n", f.link->clientId(), f.link->CallbackId()}));
    EXPECT_TRUE(waitUntil([&] { return f.janela.ultimo() == "ok"; }));
    EXPECT_TRUE(f.link->timerPxyVivoLigado());
    // The pair: three numbers of at most six digits.
    for (const std::string& id : {f.link->clientId(), f.link->CallbackId()})
        EXPECT_TRUE(std::regex_match(id, std::regex(R"(\d{1,6}\.\d{1,6}\.\d{1,6})"))) << id;
    // The keep-alive keeps asking while connected.
    EXPECT_TRUE(waitUntil([&] { return f.server->conta("TCallbackSM.teste") >= 2; }));
    // One connection stays (the timer's first tick may come while the first attempt still runs, and
    // then the attempt starts over).
    EXPECT_TRUE(waitUntil([&] { return f.server->conexoesAbertas() == 1; }));
}

// The server is down before the link is switched on, so each attempt fails and shows "erro". Three
// such displays prove that the attempts repeat at the fixture's interval, which is 150 ms by
// default.
TEST_P(LinkTest, UnreachableServerIsRetriedAndTheLinkComesUpWhenTheServerDoes) {
    f.server->para();
    f.criaLink();
    f.ligaProxy(true);
    ASSERT_TRUE(waitUntil([&] { return f.janela.conta("erro") >= 3; })) << "attempts do not repeat";
    EXPECT_FALSE(f.link->conectado());
    // With no connection made, the keep-alive flag reads false.
    EXPECT_FALSE(f.link->timerPxyVivoLigado());
    // The list changes while the link is down, so the single registra after the server comes up
    // must carry this list, not the empty one from creation.
    f.janela.dispositivos = {kPLC1};
    f.server->inicia();
    ASSERT_TRUE(waitUntil([&] { return f.link->conectado(); })) << "never connected after the server came up";
    ASSERT_TRUE(waitUntil([&] { return f.server->conta("TCallbackSM.registra") == 1; }));
    EXPECT_EQ(f.server->chamadas("TCallbackSM.registra")[0].params[0], std::string(kPLC1) + "\r\n");
    EXPECT_TRUE(waitUntil([&] { return f.janela.ultimo() == "ok"; }));
    // The reason is logged once, not at every attempt.
    EXPECT_EQ(f.log.count("Servidor central: falha na conexao"), 1u);
}

// After a restart the keep-alive check fails and shows "erro", and the link logs in again. Every
// Connect and RegisterCallback repeats the first pair of ids, and the server ends up holding the
// old callback id.
TEST_P(LinkTest, ServerRestartIsFoundByTheKeepAliveAndReconnectsWithTheSamePair) {
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    const std::string clientId = f.link->clientId(), callbackId = f.link->CallbackId();
    f.server->reinicia();
    ASSERT_TRUE(waitUntil([&] { return f.janela.conta("erro") >= 1; })) << "the restart was never noticed";
    ASSERT_TRUE(waitUntil([&] {
        return f.server->conta("TCallbackSM.registra") == 2 && f.link->conectado();
    })) << "never reconnected";
    for (const auto& c : f.server->chamadas("DSAdmin.Connect"))
        EXPECT_EQ(c.params["clientId"], clientId);
    for (const auto& c : f.server->chamadas("DSAdmin.RegisterCallback"))
        EXPECT_EQ(c.params["callbackId"], callbackId);
    EXPECT_TRUE(waitUntil([&] { return f.server->callbackRegistrado() == callbackId; }));
}

// The first round refuses the login and the second refuses the registration. limpa clears the
// server's records, so each round counts only its own calls, and two Connects prove that the
// refused attempt repeats. desligaLink closes each round's link before the next one is created.
// The fixture log keeps both rounds' lines for the checks after the loop.
TEST_P(LinkTest, RefusedLoginOrRegistrationIsAFailedAttemptThatRepeats) {
    for (const bool login : {true, false}) {
        f.server->recusaLogin(login);
        f.server->recusaRegistro(!login);
        f.server->limpa();
        f.criaLink();
        f.ligaProxy(true);
        ASSERT_TRUE(waitUntil([&] { return f.server->conta("DSAdmin.Connect") >= 2; })) << "login " << login;
        EXPECT_FALSE(f.link->conectado());
        EXPECT_EQ(f.server->conta("TCallbackSM.registra"), 0u);
        f.desligaLink();
    }
    EXPECT_TRUE(f.log.has("Servidor central: DSAdmin.Connect: usuario ou senha invalidos"));
    EXPECT_TRUE(f.log.has("Servidor central: DSAdmin.RegisterCallback: registro recusado"));
    // Neither refusal puts the password in the log.
    EXPECT_FALSE(f.log.contains(kSenhaTeste));
}

// ecoaParametros makes the server repeat the call's parameters in its error. The logged line must
// show the password field as "***", never its value.
TEST_P(LinkTest, AServerThatEchoesThePasswordInItsErrorNeverPutsItInTheLog) {
    f.server->recusaLogin(true);
    f.server->ecoaParametros(true);
    f.criaLink();
    f.ligaProxy(true);
    ASSERT_TRUE(waitUntil(
        [&] { return f.log.has("Servidor central: DSAdmin.Connect: usuario ou senha invalidos"); }));
    f.desligaLink();
    const std::string linha = f.log.find("Servidor central: DSAdmin.Connect");
    EXPECT_NE(linha.find(R"("password":"***")"), std::string::npos) << linha;
    EXPECT_FALSE(f.log.contains(kSenhaTeste));
}

// Plugging through the fixture adds the controller to the coordinator, which tells the server
// once, with the serial and the id pair. Removing it sends only the serial. The Online count
// staying at 1 shows that removal does not register again.
TEST_P(LinkTest, PluggingAndUnpluggingTellTheServerOnceEach) {
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    const HidHandle h = f.plug(kPLC1);
    (void)h;
    ASSERT_TRUE(waitUntil([&] { return f.server->conta("TCallbackSM.registraOnline") == 1; }));
    EXPECT_EQ(f.server->chamadas("TCallbackSM.registraOnline")[0].params,
              json::array({kPLC1, f.link->clientId(), f.link->CallbackId()}));
    f.ctrl->remove(kPLC1);
    ASSERT_TRUE(waitUntil([&] { return f.server->conta("TCallbackSM.registraOffline") == 1; }));
    EXPECT_EQ(f.server->chamadas("TCallbackSM.registraOffline")[0].params, json::array({kPLC1}));
    EXPECT_EQ(f.server->conta("TCallbackSM.registraOnline"), 1u);
}

// Switching off sends UnregisterCallback with the link's callback id and closes the server's side.
// The last display is "ok", which is the idle state, and the keep-alive flag goes false.
TEST_P(LinkTest, SwitchingOffUnregistersClosesAndShowsTheIdleState) {
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    f.ligaProxy(false);
    ASSERT_TRUE(waitUntil([&] { return !f.link->conectado(); }));
    ASSERT_TRUE(waitUntil([&] { return f.server->conexoesAbertas() == 0; })) << "the connection stays open";
    // Accepted connections counted after the close; any later attempt would raise this count
    // during the half-second pause below.
    const int aceitas = f.server->aceitas();
    const auto fora = f.server->chamadas("DSAdmin.UnregisterCallback");
    ASSERT_FALSE(fora.empty());
    EXPECT_EQ(fora.back().params["callbackId"], f.link->CallbackId());
    // The idle state shows last, and the keep-alive is off.
    EXPECT_TRUE(waitUntil([&] { return f.janela.ultimo() == "ok" && !f.link->timerPxyVivoLigado(); }));
    // Switched off, it stays off: no new attempt (a short, bounded look for one that must not come).
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(f.server->aceitas(), aceitas);
}

// The forwarding call to the server stays unanswered, yet a callback from the server gets "OK" and
// its command pulses relay 2. So requests of the server are not queued behind the forwarding call.
TEST_P(LinkTest, ACallbackRunsTheRequestWhileAForwardingCallWaits) {
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    const HidHandle h = f.plug(kPLC1);
    // The server holds the forwarding call unanswered...
    f.server->retemComunicaCliente(true);
    f.ctrl->comunicaCliente("http://pagina", "1234", kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return f.server->conta("TCallbackSM.comunicaCliente") == 1; }));
    // ...and meanwhile sends a request through the callback.
    const json pedido = {{"metodo", "comando"}, {"numeroSerie", kPLC1}, {"nRele", 2},
                         {"releTempo", 3},      {"texto", "CALLBACK"},  {"textoTempo", 3000}};
    const auto resposta = f.server->enviaCallback(pedido, 5s);
    ASSERT_TRUE(resposta) << "no answer to the callback";
    ASSERT_TRUE(resposta->contains("result")) << resposta->dump();
    EXPECT_EQ((*resposta)["result"], "OK") << resposta->dump();
    ASSERT_TRUE(waitUntil([&] { return f.sim->pulseCount(h) == 1; })) << "the callback's command never ran";
    EXPECT_EQ(f.sim->lastPulse(h)->relay, 2);
}

// The third argument of enviaCallback is the callback id to address; "1.2.3" is not the registered
// pair, so the answer carries "error".
TEST_P(LinkTest, ACallbackForAnotherIdIsRefused) {
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    const auto resposta = f.server->enviaCallback(json{{"metodo", "comando"}}, 5s, "1.2.3");
    ASSERT_TRUE(resposta);
    EXPECT_TRUE(resposta->contains("error")) << resposta->dump();
}

// The generated names end in Tcp and Tls, taken from Transporte::nome.
INSTANTIATE_TEST_SUITE_P(Transportes, LinkTest,
                         ::testing::Values(Transporte{"Tcp", false}, Transporte{"Tls", true}),
                         [](const auto& info) { return std::string(info.param.nome); });

// --- Forwarding through the central server

struct ForwardTest : ::testing::Test {
    // Default fixture: plain TCP with a 150 ms interval.
    CentralFixture f;
};

// The scripted reply pulses relay 1 with "BEM VINDO". The server receives the five forwarded
// values in order, with the last flag exactly as passed (false here, true elsewhere), and the
// event log gets one record holding the reply's text.
TEST_F(ForwardTest, ACommandReplyPulsesTheRelayAndLogsTheRequestLines) {
    f.server->respondeComunicaCliente(
        [](const json&) { return json(CentralFixture::respostaComando(kPLC1, 1, "BEM VINDO")); });
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    const HidHandle h = f.plug(kPLC1);
    f.ctrl->comunicaCliente("http://pagina/proc", "1234", kPLC1, "teclado", false);
    ASSERT_TRUE(waitUntil([&] { return f.sim->pulseCount(h) == 1; })) << "no relay pulse";
    EXPECT_TRUE(f.log.has("solicita ao servidor.."));
    EXPECT_TRUE(f.log.has("obteve resposta em: "));
    const auto chamada = f.server->chamadas("TCallbackSM.comunicaCliente");
    ASSERT_EQ(chamada.size(), 1u);
    EXPECT_EQ(chamada[0].params, json::array({"http://pagina/proc", "1234", kPLC1, "teclado", false}));
    ASSERT_TRUE(waitUntil([&] { return f.registros().size() == 1; }));
    EXPECT_EQ(f.registros()[0]["texto"], "BEM VINDO");
}

// With the link down nothing is sent. By default the event is not decided: its controller shows that
// there is no connection, and the event's record says so (it used to stay incomplete, so the event log
// never listed the event).
TEST_F(ForwardTest, LinkDownShowsNoConnectionOnTheControllerAndTheRecordSaysSo) {
    // The link never connects, and the offline setting is off. The display and the record carry
    // kSemConexao, relay 0 and kSemConexaoTempoMs (2000). Nothing is sent, no offline command
    // runs, and the text goes after its two seconds, allowed up to 5 s.
    f.server->para();
    f.criaLink();
    f.ligaProxy(true);
    const HidHandle h = f.plug(kPLC1);
    // An offline entry for user 1234 exists, so the missing pulse shows that the list was never
    // consulted.
    f.cache->adicionaEditaLstOffLine(kPLC1, kPLC1, "1234", 1, 5, "OFFLINE OK", 3000);
    f.ctrl->comunicaCliente("http://pagina", "1234", kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return f.tela(h).starts_with("SEM CONEXAO PXY"); })) << f.tela(h);
    ASSERT_TRUE(waitUntil([&] { return f.registros().size() == 1; })) << "the event is not in the log";
    const json r = f.registros()[0];
    EXPECT_EQ(r["usuarioID"], "1234");
    EXPECT_EQ(r["nsLeitor"], kPLC1);
    EXPECT_EQ(r["metodo"], "comando");
    EXPECT_EQ(r["nsPLC"], kPLC1);
    EXPECT_EQ(r["nRele"], 0);
    EXPECT_EQ(r["texto"], "SEM CONEXAO PXY");
    EXPECT_EQ(r["textoTempo"], 2000);
    EXPECT_NE(r["horario"], "");
    EXPECT_FALSE(f.log.has("solicita ao servidor.."));
    EXPECT_FALSE(f.log.has("comando offline executado"));
    EXPECT_EQ(f.sim->pulseCount(h), 0u) << "decided although the setting says not to";
    // The text goes after its two seconds.
    EXPECT_TRUE(waitUntil([&] { return !f.tela(h).starts_with("SEM CONEXAO PXY"); }, 5s));
}

// CONFIG/OFFLINE_SEM_PXY=1: while the link is down the offline list decides, as when the processing page
// cannot be reached; a user missing from the list gets the "NAO ENCONTRADO" command (no door).
TEST_F(ForwardTest, LinkDownWithOfflineSemPxyDecidesFromTheOfflineList) {
    // Setting on and server down. User 1234, who is on the list, pulses once and shows "OFFLINE
    // OK". User 9999, who is not, is logged as "OFFLINE" with nsPLC "NAO ENCONTRADO" and causes no
    // second pulse. Each event writes decideOffline's log line, two in all.
    f.config->setOfflineSemPxy(true);
    f.server->para();
    f.criaLink();
    f.ligaProxy(true);
    const HidHandle h = f.plug(kPLC1);
    f.cache->adicionaEditaLstOffLine(kPLC1, kPLC1, "1234", 1, 5, "OFFLINE OK", 3000);
    f.ctrl->comunicaCliente("http://pagina", "1234", kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return f.sim->pulseCount(h) == 1; })) << "the offline list did not decide";
    EXPECT_TRUE(waitUntil([&] { return f.tela(h).starts_with("OFFLINE OK"); })) << f.tela(h);
    f.ctrl->comunicaCliente("http://pagina", "9999", kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return f.registros().size() == 2; }));
    EXPECT_EQ(f.registros()[0]["texto"], "OFFLINE OK");
    EXPECT_EQ(f.registros()[0]["nRele"], 1);
    EXPECT_EQ(f.registros()[0]["nsPLC"], kPLC1);
    EXPECT_EQ(f.registros()[1]["usuarioID"], "9999");
    EXPECT_EQ(f.registros()[1]["texto"], "OFFLINE");
    EXPECT_EQ(f.registros()[1]["nsPLC"], "NAO ENCONTRADO");
    EXPECT_EQ(f.sim->pulseCount(h), 1u);
    EXPECT_FALSE(f.log.has("solicita ao servidor.."));
    EXPECT_EQ(f.log.count(std::string(kPLC1) + "> SEM CONEXAO PXY: evento decidido pela lista offline"), 2u);
}

// The reply is a JSON string that is not a command, so trataRespostaCentral throws and
// processaItem runs the offline command. Its log line joins the reply and the error text with no
// separator. User 555 has no offline entry, hence "NAO ENCONTRADO".
TEST_F(ForwardTest, AReplyThatIsNotJsonIsDecidedOffline) {
    f.server->respondeComunicaCliente([](const json&) { return json("<html>erro 500</html>"); });
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    f.plug(kPLC1);
    f.ctrl->comunicaCliente("http://pagina", "555", kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return f.log.has("comando offline executado em: "); }));
    EXPECT_TRUE(f.log.find("Erro no metod: ").starts_with("Erro no metod: <html>erro 500</html>Errro: "));
    ASSERT_TRUE(waitUntil([&] { return f.registros().size() == 1; }));
    const json r = f.registros()[0];
    EXPECT_EQ(r["texto"], "OFFLINE");
    EXPECT_EQ(r["nsPLC"], "NAO ENCONTRADO");
}

// With trava on, calls go unanswered and the 200 ms time-outs end them. The server is freed only
// long enough for the link to come up, then locked again, so the forwarded call times out.
// "LEITOR-9" is no registered controller, so mostraSemConexao returns false and the event is
// completed as an empty reply: blank text and nsPLC, textoTempo 2000, no pulse and no offline
// command.
TEST_F(ForwardTest, AFingerprintEventWhoseCallFailsIsCompletedAsAnEmptyReply) {
    f.server->trava(true); // the call times out
    f.config->setLeituraTimeOut(200);
    f.config->setConexaoTimeOut(200);
    f.criaLink();
    f.ligaProxy(true);
    ASSERT_TRUE(waitUntil([&] { return f.server->conta("DSAdmin.Connect") >= 1; }));
    f.server->trava(false);
    ASSERT_TRUE(waitUntil([&] { return f.link->conectado(); }));
    f.server->trava(true);
    const HidHandle h = f.plug(kPLC1);
    f.ctrl->comunicaCliente("http://pagina", "777", "LEITOR-9", "finger", true);
    ASSERT_TRUE(waitUntil([&] { return f.registros().size() == 1; })) << "the record was never completed";
    const json r = f.registros()[0];
    EXPECT_EQ(r["metodo"], "comando");
    EXPECT_EQ(r["nsPLC"], "");
    EXPECT_EQ(r["nRele"], 0);
    EXPECT_EQ(r["releTempo"], 0);
    EXPECT_EQ(r["texto"], "");
    EXPECT_EQ(r["textoTempo"], 2000);
    EXPECT_EQ(f.sim->pulseCount(h), 0u);
    EXPECT_FALSE(f.log.has("comando offline executado"));
}

// A failed call for a real controller shows kSemConexao, and processaItem disconnects and connects
// again. Once the server is freed, a second Connect brings the link back, and the record keeps the
// no-connection text.
TEST_F(ForwardTest, AFailedCallForAControllerShowsNoConnectionAndReconnects) {
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    const HidHandle h = f.plug(kPLC1);
    f.config->setLeituraTimeOut(200);
    f.config->setConexaoTimeOut(200);
    f.server->trava(true);
    f.ctrl->comunicaCliente("http://pagina", "1234", kPLC1, "teclado", true);
    ASSERT_TRUE(waitUntil([&] { return f.tela(h).starts_with("SEM CONEXAO PXY"); })) << f.tela(h);
    f.server->trava(false);
    ASSERT_TRUE(waitUntil([&] { return f.server->conta("DSAdmin.Connect") >= 2 && f.link->conectado(); }))
        << "the link did not reconnect";
    EXPECT_FALSE(f.log.has("comando offline executado"));
    ASSERT_TRUE(waitUntil([&] { return f.registros().size() == 1; })) << "the event is not in the log";
    EXPECT_EQ(f.registros()[0]["texto"], "SEM CONEXAO PXY");
}

// --- Requests of the central server beyond what the link keeps

TEST(LinkCallbacks, RequestsBeyondTheQueueOrTooLargeAreAnsweredAtOnceWithAnError) {
    // The bounds are 3 waiting requests and a 1000-byte argument. The handler blocks until
    // release, counting each entry under m, so the test can see which requests actually ran.
    CentralFixture f;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int entered = 0; // guarded by m
    auto o = f.opcoes();
    o.maxPedidosEmEspera = 3;
    o.maxArgumento = 1000;
    f.link = std::make_unique<TDMClientPxy>(
        f.loop, *f.config, f.janela,
        [&](const json& v) {
            std::unique_lock lock(m);
            ++entered;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            return json(v.value("n", -1));
        },
        std::move(o));
    f.ligaProxy(true);
    ASSERT_TRUE(waitUntil([&] { return f.link->conectado() && !f.server->callbackRegistrado().empty(); }));
    // An argument over the bound is refused without being run or kept.
    const auto grande = f.server->enviaCallback(json{{"texto", std::string(5000, 'x')}}, 10s);
    ASSERT_TRUE(grande);
    ASSERT_TRUE(grande->contains("error")) << grande->dump();
    EXPECT_NE((*grande)["error"]["message"].get<std::string>().find("maior que 1000 bytes"),
              std::string::npos);
    // One request runs and blocks; three wait; the other five are answered at once, whatever the order
    // they arrive in.
    std::vector<std::optional<json>> respostas(9);
    std::vector<std::thread> servidor;
    // The first request is sent alone, and the test waits until it is inside the handler. It is
    // then the one running, and of the next eight, three fit the queue and five find it full.
    servidor.emplace_back([&] { respostas[0] = f.server->enviaCallback(json{{"n", 0}}, 60s); });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return entered == 1; }));
    }
    std::atomic<int> respondidas{0};
    for (int i = 1; i < 9; ++i)
        servidor.emplace_back([&, i] {
            respostas[i] = f.server->enviaCallback(json{{"n", i}}, 60s);
            ++respondidas;
        });
    // The five refusals come back while the handler is still blocked, which proves they were
    // answered at once rather than queued.
    EXPECT_TRUE(waitUntil([&] { return respondidas == 5; }, 20s)) << respondidas;
    EXPECT_TRUE(f.log.contains("Servidor central: pedido recusado: fila de pedidos cheia (3 em espera)"));
    {
        // Set under m so the handler's wait predicate cannot miss it before notify_all.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    for (auto& t : servidor)
        t.join();
    int recusadas = 0, atendidas = 0;
    for (const auto& r : respostas) {
        ASSERT_TRUE(r) << "a request got no answer";
        if (r->contains("error"))
            ++recusadas;
        else if (r->contains("result"))
            ++atendidas;
    }
    // Four answered: the first request plus the three that waited. Five were refused, and nine got
    // an answer of some kind.
    EXPECT_EQ(atendidas, 4);
    EXPECT_EQ(recusadas, 5);
    // entered counts handler runs; 4 shows that neither the oversized request nor the five refused
    // ones ever ran.
    EXPECT_EQ(entered, 4) << "a refused request ran";
}

// --- Shutdown and protocol errors

TEST(LinkShutdown, ABlockedConnectIsCutShortAtOnce) {
    // A TLS client against a server that accepts and never answers: the handshake would wait for the
    // whole connect time-out.
    CentralFixture f(true);
    // Time-outs of 60 s: any shutdown that waited for them would break the 10 s bound below.
    f.config->setConexaoTimeOut(60000);
    f.config->setLeituraTimeOut(60000);
    f.server->para();
    // This server accepts over plain TCP and never answers the TLS handshake, so the link's
    // connect hangs inside it.
    CentralTestServer mudo; // plain TCP: never speaks TLS
    f.config->setPortaPxy(mudo.port());
    f.criaLink();
    f.ligaProxy(true);
    // Waiting for the accept puts the link inside its connect before shutdown starts.
    ASSERT_TRUE(waitUntil([&] { return mudo.aceitas() >= 1; }));
    const auto inicio = std::chrono::steady_clock::now();
    // Destroying the link stops the connection thread, whose stop callback cuts the attempt short
    // instead of letting it wait out the connect time-out.
    f.desligaLink();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s) << "shutdown waited for the connect time-out";
}

// One line that is not JSON and one just past RpcConnection::kMaxLinha, each with a fresh fixture.
// A second Connect followed by a connected link shows that the bad line closed the connection and
// the retry loop restored it.
TEST(LinkProtocol, ALineThatIsNotJsonOrTooLongClosesTheConnectionAndTheLinkComesBack) {
    for (const std::string& lixo :
         {std::string("isto nao e json\n"), std::string(RpcConnection::kMaxLinha + 10, 'x')}) {
        CentralFixture f;
        f.criaLink();
        ASSERT_TRUE(f.conecta());
        f.server->enviaBruto(lixo);
        ASSERT_TRUE(waitUntil([&] { return f.server->conta("DSAdmin.Connect") >= 2 && f.link->conectado(); }))
            << "no reconnection after " << lixo.substr(0, 20);
    }
}

// --- TLS verification and the password

TEST(LinkTls, AServerWhoseCertificateDoesNotNameTheHostIsRefused) {
    // This certificate comes from the trusted authority but names only another host, so only the
    // name check can fail. No Connect reaches this server, so the password never leaves, and the
    // log reports the TLS failure.
    CentralFixture f(true);
    f.server->para();
    const KeyAndCertificate outro = f.pki.issue("DNS:outro.example.com");
    CentralTestServer impostor(outro.certificatePem, outro.keyPem);
    f.config->setPortaPxy(impostor.port());
    f.criaLink();
    f.ligaProxy(true);
    ASSERT_TRUE(waitUntil([&] { return f.janela.conta("erro") >= 2; }));
    EXPECT_EQ(impostor.conta("DSAdmin.Connect"), 0u) << "the password went to an unverified server";
    EXPECT_FALSE(f.link->conectado());
    EXPECT_TRUE(f.log.has("Servidor central: falha no TLS"));
}

// A second authority, not the one written to PXY_CA, signs a certificate for the right address;
// the link still refuses it.
TEST(LinkTls, AServerSignedByAnUnknownAuthorityIsRefused) {
    CentralFixture f(true);
    f.server->para();
    TestPki estranha;
    const KeyAndCertificate kc = estranha.issue("IP:127.0.0.1");
    CentralTestServer impostor(kc.certificatePem, kc.keyPem);
    f.config->setPortaPxy(impostor.port());
    f.criaLink();
    f.ligaProxy(true);
    ASSERT_TRUE(waitUntil([&] { return f.janela.conta("erro") >= 2; }));
    EXPECT_EQ(impostor.conta("DSAdmin.Connect"), 0u);
}

// Over plain TCP the log says "sem TLS".
TEST(LinkPlainTcp, EveryConnectionSaysItHasNoTls) {
    CentralFixture f;
    f.criaLink();
    ASSERT_TRUE(f.conecta());
    EXPECT_TRUE(f.log.contains("sem TLS"));
}

// The password variable is cleared before and after each test so the environment cannot carry
// over. programa ends in a slash because the file name is appended to it, and grava writes the
// file and then sets its mode.
struct SenhaTest : ::testing::Test {
    TempFolder pasta{"senha"};
    std::string programa = pasta.str() + "/";
    void SetUp() override { ::unsetenv(kVariavelSenhaCentral); }
    void TearDown() override { ::unsetenv(kVariavelSenhaCentral); }
    void grava(const std::string& texto, mode_t modo) {
        std::ofstream(programa + kArquivoSenhaCentral) << texto;
        ::chmod((programa + kArquivoSenhaCentral).c_str(), modo);
    }
};

// Only owner-only modes are accepted; any group or other bit is refused with "recusado". The
// trailing newline written by grava is not part of the value read, and no error text ever contains
// the file's content.
TEST_F(SenhaTest, TheFileMustBeClosedToOthers) {
    struct Caso {
        mode_t modo;
        bool aceito;
    };
    for (const Caso c :
         {Caso{0600, true}, Caso{0400, true}, Caso{0640, false}, Caso{0644, false}, Caso{0604, false}}) {
        grava("segredo-do-arquivo\n", c.modo);
        std::string erro;
        const auto senha = leSenhaCentral(programa, erro);
        EXPECT_EQ(senha.has_value(), c.aceito) << std::oct << c.modo;
        if (c.aceito)
            EXPECT_EQ(*senha, "segredo-do-arquivo");
        else
            EXPECT_NE(erro.find("recusado"), std::string::npos) << erro;
        EXPECT_EQ(erro.find("segredo"), std::string::npos);
    }
}

// The checks run in order. With neither source set, the error names the variable. With both set,
// the environment wins, and once it is cleared the file is read. A symlink to a 0600 file is
// refused, so the file must be a regular one.
TEST_F(SenhaTest, TheEnvironmentWinsAndAMissingPasswordSaysHowToSetIt) {
    std::string erro;
    EXPECT_FALSE(leSenhaCentral(programa, erro));
    EXPECT_NE(erro.find(kVariavelSenhaCentral), std::string::npos) << erro;
    grava("do-arquivo", 0600);
    ::setenv(kVariavelSenhaCentral, "do-ambiente", 1);
    EXPECT_EQ(leSenhaCentral(programa, erro), "do-ambiente");
    ::unsetenv(kVariavelSenhaCentral);
    EXPECT_EQ(leSenhaCentral(programa, erro), "do-arquivo");
    std::filesystem::remove(programa + kArquivoSenhaCentral);
    std::filesystem::create_symlink(pasta / "alvo", programa + kArquivoSenhaCentral);
    std::ofstream(pasta / "alvo") << "outro";
    ::chmod((pasta / "alvo").c_str(), 0600);
    EXPECT_FALSE(leSenhaCentral(programa, erro)) << "a link was followed";
}

// Standard output is captured across the fixture's whole life, teardown included. The fixture's
// senha is cleared, so the link reads the password file in pastaPrograma. The first refused
// Connect shows the file's value without its newline, and the login is then allowed to succeed.
TEST(LinkSenha, ThePasswordFromTheFileGoesToTheServerAndNeverToTheLogOrStandardOutput) {
    ::testing::internal::CaptureStdout();
    {
        CentralFixture f;
        std::ofstream(pastaPrograma() + kArquivoSenhaCentral) << kSenhaTeste << "\n";
        ::chmod((pastaPrograma() + kArquivoSenhaCentral).c_str(), 0600);
        auto o = f.opcoes();
        o.senha = nullptr; // the program's own source: central.secret in the program folder
        f.server->recusaLogin(true);
        f.criaLink(o);
        f.ligaProxy(true);
        ASSERT_TRUE(waitUntil([&] { return f.server->conta("DSAdmin.Connect") >= 2; }));
        EXPECT_EQ(f.server->chamadas("DSAdmin.Connect")[0].params["password"], kSenhaTeste);
        f.server->recusaLogin(false);
        ASSERT_TRUE(waitUntil([&] { return f.link->conectado(); }));
        f.desligaLink();
        EXPECT_FALSE(f.log.contains(kSenhaTeste));
    }
    const std::string saida = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(saida.find(kSenhaTeste), std::string::npos);
}

} // namespace
