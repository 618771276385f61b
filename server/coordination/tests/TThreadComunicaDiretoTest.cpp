#include "coordination/TThreadComunicaDireto.h"
#include "coordination/HttpLibRequester.h"

#include "SelfSignedCertificate.h"
#include "TempConfig.h"
#include "testing/LogRecorder.h"
#include "testing/TestPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace velmar;
using namespace velmar::testing;
using namespace std::chrono_literals;

namespace {

// Records what the thread hands over; throws for replies the test marks as unusable.
struct RespostasGravadas : ReplyHandler {
    std::mutex m;
    std::condition_variable mudou;
    std::vector<std::string> respostas; // body|nsLeitor|usuarioID|idLog
    std::vector<std::string> offline;   // nsLeitor|usuarioID|idLog
    bool rejeita = false;

    void trataRespostaCliente(const std::string& r, const std::string& ns, const std::string& u,
                              int id) override {
        std::lock_guard lock(m);
        if (rejeita)
            throw std::runtime_error("resposta rejeitada");
        respostas.push_back(r + "|" + ns + "|" + u + "|" + std::to_string(id));
        mudou.notify_all();
    }
    void executaComandoOffLine(const std::string& ns, const std::string& u, int id) override {
        std::lock_guard lock(m);
        offline.push_back(ns + "|" + u + "|" + std::to_string(id));
        mudou.notify_all();
    }
    bool espera(std::size_t n, std::chrono::milliseconds prazo = 10s) {
        std::unique_lock lock(m);
        return mudou.wait_for(lock, prazo, [&] { return respostas.size() + offline.size() >= n; });
    }
};

struct DiretoTest : ::testing::Test {
    TempConfig config;
    LogRecorder log;
    TestPage page;
    RespostasGravadas respostas;
    std::unique_ptr<TThreadComunicaDireto> thread = std::make_unique<TThreadComunicaDireto>(respostas);

    void envia(const std::string& link, const std::string& texto, bool post, int idLog = 7) {
        thread->add({link, texto, "99", "teclado", post, idLog});
    }
    // Waits for the offline decision and the line that closes it.
    void esperaOffline() {
        ASSERT_TRUE(respostas.espera(1)) << "no offline decision";
        ASSERT_EQ(respostas.offline.size(), 1u);
        thread.reset(); // every log line of the item is written by now
    }
};

TEST_F(DiretoTest, PostSendsTheThreeFormFieldsInOrderAsLatinOne) {
    page.reply({200, R"({"metodo":"comando"})"});
    envia(page.url(), "1234", true);
    ASSERT_TRUE(respostas.espera(1));
    envia(page.url(),
          "Jos\xC3\xA9 & C\xC3\xAD"
          "a",
          true);
    ASSERT_TRUE(respostas.espera(2));

    const auto pedidos = page.requests();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].method, "POST");
    EXPECT_EQ(pedidos[0].target, "/proc");
    EXPECT_EQ(pedidos[0].body, "info=1234&nsLeitor=99&dispositivo=teclado");
    EXPECT_EQ(pedidos[0].contentType, "application/x-www-form-urlencoded; charset=ISO-8859-1");
    EXPECT_EQ(pedidos[1].body, "info=Jos%E9+%26+C%EDa&nsLeitor=99&dispositivo=teclado");
    EXPECT_EQ(respostas.respostas[0], R"({"metodo":"comando"}|99|1234|7)");
    EXPECT_TRUE(respostas.offline.empty());

    thread.reset();
    const auto textos = log.texts();
    ASSERT_GE(textos.size(), 2u);
    EXPECT_EQ(textos[0], "solicita ao servidor..");
    EXPECT_TRUE(textos[1].starts_with("obteve resposta em: ")) << textos[1];
    EXPECT_TRUE(textos[1].ends_with(" ms")) << textos[1];
}

TEST_F(DiretoTest, GetPutsTheFieldsInTheAddressWithTheTrailingAmpersand) {
    page.reply({200, "{}"});
    envia(page.url(), "1234", false);
    ASSERT_TRUE(respostas.espera(1));
    envia(page.url(), "A B#", false);
    ASSERT_TRUE(respostas.espera(2));
    envia(page.url("/p.php"), "Jos\xC3\xA9", false);
    ASSERT_TRUE(respostas.espera(3));

    const auto pedidos = page.requests();
    ASSERT_EQ(pedidos.size(), 3u) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(pedidos[0].method, "GET");
    EXPECT_EQ(pedidos[0].target, "/proc?info=1234&ns=99&dispositivo=teclado&");
    EXPECT_EQ(pedidos[0].contentType, "application/x-www-form-urlencoded; charset=ISO-8859-1");
    EXPECT_EQ(pedidos[0].body, "");
    EXPECT_EQ(pedidos[1].target, "/proc?info=A%20B%23&ns=99&dispositivo=teclado&");
    EXPECT_EQ(pedidos[2].target, "/p.php?info=Jos%C3%A9&ns=99&dispositivo=teclado&");
}

TEST_F(DiretoTest, AnErrorStatusEndsInTheOfflineDecision) {
    page.reply({500, "falhou"});
    envia(page.url(), "1234", true);
    esperaOffline();
    EXPECT_EQ(respostas.offline[0], "99|1234|7");
    EXPECT_TRUE(respostas.respostas.empty());
    const std::string erro = log.find("Erro no metodo: ");
    EXPECT_TRUE(erro.starts_with("Erro no metodo: " + page.url() + " - Erro: HTTP 500 em: ")) << erro;
    EXPECT_TRUE(log.has("comando offline executado em: "));
}

TEST_F(DiretoTest, RedirectsAreNotFollowed) {
    page.reply([&](const RecordedRequest& r) {
        return r.path == "/proc" ? ScriptedReply{302, ""} : ScriptedReply{200, "{}"};
    });
    envia(page.url(), "1234", true);
    esperaOffline();
    EXPECT_EQ(page.requests().size(), 1u);
}

TEST_F(DiretoTest, AReplyTheCoordinatorRejectsEndsInTheOfflineDecision) {
    page.reply({200, "OK"});
    respostas.rejeita = true;
    envia(page.url(), "1234", true);
    esperaOffline();
    EXPECT_TRUE(log.find("Erro no metodo: ").find(" - Erro: resposta rejeitada em: ") != std::string::npos);
}

TEST_F(DiretoTest, ARefusedConnectionEndsInTheOfflineDecision) {
    const std::string link = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/proc";
    envia(link, "1234", true);
    esperaOffline();
    EXPECT_TRUE(log.find("Erro no metodo: ").starts_with("Erro no metodo: " + link + " - Erro: "));
}

TEST_F(DiretoTest, APageThatNeverAnswersTheConnectionEndsInTheOfflineDecision) {
    SilentListener silencio;
    envia(silencio.url(), "1234", true);
    esperaOffline();
    EXPECT_TRUE(log.find("Erro no metodo: ").starts_with("Erro no metodo: " + silencio.url() + " - Erro: "));
    const auto textos = log.texts();
    EXPECT_TRUE(textos.back().starts_with("comando offline executado em: ")) << textos.back();
}

TEST_F(DiretoTest, APageSlowerThanTheReadTimeOutEndsInTheOfflineDecision) {
    page.reply({200, "{}", 5000});
    envia(page.url(), "1234", true);
    esperaOffline();
    EXPECT_TRUE(respostas.respostas.empty());
}

TEST_F(DiretoTest, AnAddressThatIsNotHttpEndsInTheOfflineDecision) {
    envia("ftp://127.0.0.1/x", "1234", true);
    esperaOffline();
    EXPECT_TRUE(page.requests().empty());
}

TEST_F(DiretoTest, EventsAreSentOneAfterTheOtherInOrder) {
    page.reply([](const RecordedRequest& r) { return ScriptedReply{200, r.body, 50}; });
    for (int i = 0; i < 5; ++i)
        envia(page.url(), std::to_string(i), true, i + 1);
    ASSERT_TRUE(respostas.espera(5));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(respostas.respostas[static_cast<std::size_t>(i)].ends_with("|99|" + std::to_string(i) +
                                                                               "|" + std::to_string(i + 1)));
}

// Shutdown does not wait for the page's time-outs, and decides nothing for the event cut short.
TEST_F(DiretoTest, StoppingCutsAWaitingConnectShort) {
    ConfigIni().setConexaoTimeOut(30000);
    SilentListener silencio;
    envia(silencio.url(), "1234", true);
    ASSERT_TRUE(waitUntil([&] { return log.has("solicita ao servidor.."); }));
    std::this_thread::sleep_for(100ms);
    const auto inicio = std::chrono::steady_clock::now();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
    EXPECT_TRUE(respostas.offline.empty());
    EXPECT_FALSE(log.has("Erro no metodo: "));
}

TEST_F(DiretoTest, StoppingCutsAWaitingReadShort) {
    ConfigIni().setLeituraTimeOut(30000);
    page.reply({200, "{}", 30000});
    envia(page.url(), "1234", true);
    ASSERT_TRUE(page.waitForRequests(1));
    const auto inicio = std::chrono::steady_clock::now();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
    EXPECT_TRUE(respostas.offline.empty());
    EXPECT_TRUE(respostas.respostas.empty());
}

} // namespace

namespace {

// An https page whose certificate no trusted authority signed: the check fails like any other
// failure, the reason is logged, and the page never sees the request.
TEST_F(DiretoTest, AnHttpsPageWithAnUntrustedCertificateEndsInTheOfflineDecision) {
    const SelfSignedCertificate certificado(config.pasta.string());
    httplib::SSLServer tls(certificado.certPath.c_str(), certificado.keyPath.c_str());
    ASSERT_TRUE(tls.is_valid());
    std::atomic<int> pedidos{0};
    tls.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++pedidos;
        res.set_content(R"({"metodo":"comando"})", "application/json");
    });
    const int porta = tls.bind_to_any_port("127.0.0.1");
    std::thread servidor([&] { tls.listen_after_bind(); });
    ASSERT_TRUE(waitUntil([&] { return tls.is_running(); }));

    envia("https://127.0.0.1:" + std::to_string(porta) + "/proc", "1234", true);
    ASSERT_TRUE(respostas.espera(1)) << "no offline decision";
    thread.reset();
    tls.stop();
    servidor.join();
    EXPECT_EQ(respostas.offline.size(), 1u);
    EXPECT_EQ(pedidos, 0);
    const std::string erro = log.find("Erro no metodo: ");
    EXPECT_NE(erro.find("SSLServerVerification (self-signed certificate)"), std::string::npos) << erro;
}

} // namespace

namespace {

// The same page is accepted once its certificate is in the trust store the system's default paths
// name (SSL_CERT_FILE points the default store elsewhere).
TEST_F(DiretoTest, AnHttpsPageWhoseCertificateIsTrustedIsCalled) {
    const SelfSignedCertificate certificado(config.pasta.string());
    httplib::SSLServer tls(certificado.certPath.c_str(), certificado.keyPath.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(R"({"metodo":"comando"})" + req.body, "application/json");
    });
    const int porta = tls.bind_to_any_port("127.0.0.1");
    std::thread servidor([&] { tls.listen_after_bind(); });
    ASSERT_TRUE(waitUntil([&] { return tls.is_running(); }));

    ::setenv("SSL_CERT_FILE", certificado.certPath.c_str(), 1);
    envia("https://127.0.0.1:" + std::to_string(porta) + "/proc", "1234", true);
    const bool chegou = respostas.espera(1);
    thread.reset();
    ::unsetenv("SSL_CERT_FILE");
    tls.stop();
    servidor.join();
    ASSERT_TRUE(chegou) << "no answer";
    ASSERT_EQ(respostas.respostas.size(), 1u) << log.find("Erro no metodo: ");
    EXPECT_EQ(respostas.respostas[0],
              R"({"metodo":"comando"}info=1234&nsLeitor=99&dispositivo=teclado|99|1234|7)");
}

} // namespace

namespace {

TEST(HttpLibRequester, OnceCancelledEveryRequestFailsAtOnceWithoutReachingThePage) {
    TestPage page;
    page.reply({200, "{}"});
    HttpLibRequester requester;
    HttpClientRequest pedido;
    pedido.endereco = page.url();
    pedido.contentType = TThreadComunicaDireto::kContentType;
    EXPECT_TRUE(requester.envia(pedido).ok);
    requester.cancela();
    const HttpClientReply r = requester.envia(pedido);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.erro.empty());
    EXPECT_EQ(page.requests().size(), 1u);
}

} // namespace
