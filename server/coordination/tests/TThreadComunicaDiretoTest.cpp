/*
 * Exercises TThreadComunicaDireto, which sends each queued event to its page over HTTP or HTTPS
 * and hands the reply body to a ReplyHandler, or on a failure asks the handler for the offline
 * decision instead. RespostasGravadas records both outcomes and lets a test wait for a combined
 * count. The fixture builds the thread over the temporary ini with a scripted test page. Tests
 * cover how requests are formed (POST body versus GET query), each failure path, ordering,
 * stopping mid-request, TLS certificate checks, read caps, connection reuse and NetRequester
 * cancellation. Resetting the thread marks the point after which every log line of an item is
 * written.
 */
#include "coordination/TThreadComunicaDireto.h"
#include "coordination/NetRequester.h"

#include "TempConfig.h"
#include "net/SharedNetworkCore.h"
#include "testing/LogRecorder.h"
#include "testing/ScriptedServer.h"
#include "testing/TestPage.h"
#include "testing/TestPki.h"
#include "testing/TlsTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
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
        // Throwing here makes the thread treat a delivered reply as a failure, which then ends in
        // the offline decision.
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
    // Counts replies and offline decisions together, with a default wait of 10 s.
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
    // Declared last so it is destroyed first, before the handler and config it was built over.
    std::unique_ptr<TThreadComunicaDireto> thread =
        std::make_unique<TThreadComunicaDireto>(respostas, config.ini());

    void envia(const std::string& link, const std::string& texto, bool post, int idLog = 7) {
        // The item fields are: link, text as the user code, reader "99", device "teclado", the
        // POST flag and idLog, which defaults to 7.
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
    // The same form content type, with charset ISO-8859-1, is sent for both POST and GET.
    EXPECT_EQ(pedidos[0].contentType, "application/x-www-form-urlencoded; charset=ISO-8859-1");
    EXPECT_EQ(pedidos[1].body, "info=Jos%E9+%26+C%EDa&nsLeitor=99&dispositivo=teclado");
    // The handler receives the body, then reader, user and idLog.
    EXPECT_EQ(respostas.respostas[0], R"({"metodo":"comando"}|99|1234|7)");
    EXPECT_TRUE(respostas.offline.empty());

    thread.reset();
    const auto textos = log.texts();
    ASSERT_GE(textos.size(), 2u);
    // The first log line announces the request. The second gives the elapsed time ending in " ms".
    EXPECT_EQ(textos[0], "solicita ao servidor..");
    EXPECT_TRUE(textos[1].starts_with("obteve resposta em: ")) << textos[1];
    EXPECT_TRUE(textos[1].ends_with(" ms")) << textos[1];
}

TEST_F(DiretoTest, GetPutsTheFieldsInTheAddressWithTheTrailingAmpersand) {
    page.reply({200, "{}"});
    envia(page.url(), "1234", false);
    ASSERT_TRUE(respostas.espera(1));
    // GET encodes the space as %20 and '#' as %23.
    envia(page.url(), "A B#", false);
    ASSERT_TRUE(respostas.espera(2));
    // GET keeps the link's own path and the UTF-8 bytes (%C3%A9), unlike POST's Latin-1.
    envia(page.url("/p.php"), "Jos\xC3\xA9", false);
    ASSERT_TRUE(respostas.espera(3));

    const auto pedidos = page.requests();
    ASSERT_EQ(pedidos.size(), 3u) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(pedidos[0].method, "GET");
    // The reader field is named "ns" here, not "nsLeitor", and the query ends with '&'.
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
    // The offline decision gets the same reader, user and idLog the reply would have had.
    EXPECT_EQ(respostas.offline[0], "99|1234|7");
    EXPECT_TRUE(respostas.respostas.empty());
    const std::string erro = log.find("Erro no metodo: ");
    EXPECT_TRUE(erro.starts_with("Erro no metodo: " + page.url() + " - Erro: HTTP 500 em: ")) << erro;
    EXPECT_TRUE(log.has("comando offline executado em: "));
}

TEST_F(DiretoTest, RedirectsAreNotFollowed) {
    page.reply([&](const RecordedRequest& r) {
        // Only "/proc" redirects. A followed redirect would show a second request.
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
    const ReservedPort recusa;
    const std::string link = recusa.url("/proc");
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
    // The reply is held back 5000 ms before it is sent.
    page.reply({200, "{}", 5000});
    envia(page.url(), "1234", true);
    esperaOffline();
    EXPECT_TRUE(respostas.respostas.empty());
}

TEST_F(DiretoTest, AnAddressThatIsNotHttpEndsInTheOfflineDecision) {
    envia("ftp://127.0.0.1/x", "1234", true);
    esperaOffline();
    // The address is refused before any connection, so the page sees nothing.
    EXPECT_TRUE(page.requests().empty());
}

TEST_F(DiretoTest, EventsAreSentOneAfterTheOtherInOrder) {
    // Each reply echoes its request body after 50 ms. Replies must come back in the order the
    // events were queued.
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
    // A connect timeout of 30 s. Stopping must end well before that.
    config.ini().setConexaoTimeOut(30000);
    SilentListener silencio;
    envia(silencio.url(), "1234", true);
    ASSERT_TRUE(waitUntil([&] { return log.has("solicita ao servidor.."); }));
    // Lets the connect begin, so the stop usually lands inside it; the checks hold either way.
    std::this_thread::sleep_for(100ms);
    const auto inicio = std::chrono::steady_clock::now();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
    // The event cut short gets no offline decision and no error line.
    EXPECT_TRUE(respostas.offline.empty());
    EXPECT_FALSE(log.has("Erro no metodo: "));
}

TEST_F(DiretoTest, StoppingCutsAWaitingReadShort) {
    config.ini().setLeituraTimeOut(30000);
    // The reply is held for 30 s, as long as the read timeout, so only the stop can end the wait
    // early.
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

// An https test page on 127.0.0.1 that answers a command followed by the form it received.
struct HttpsPage {
    explicit HttpsPage(const KeyAndCertificate& certificate)
        : core(net::sharedNetworkCore()),
          server(
              *core, certificate.certificatePem, certificate.keyPem, TlsTestServer::Mode::Http,
              [](const std::string&, const std::string& body) { return R"({"metodo":"comando"})" + body; }) {}
    std::string url() const { return "https://127.0.0.1:" + std::to_string(server.port()) + "/proc"; }
    std::shared_ptr<net::NetworkCore> core;
    TlsTestServer server;
};

// https pages whose certificate is not good for the address: the check fails like any other failure,
// the reason is logged, and the page never sees the request.
TEST_F(DiretoTest, AnHttpsPageWithABadCertificateEndsInTheOfflineDecision) {
    const TestPki trusted;
    const TestPki stranger;
    struct Case {
        const char* name;
        KeyAndCertificate certificate;
        const char* reason;
    };
    const Case cases[] = {
        {"untrusted authority", stranger.issue("IP:127.0.0.1"), "certificate signature failure"},
        {"wrong host name", trusted.issue("DNS:outro.exemplo"), "IP address mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsPage page(c.certificate);
        net::HttpClientOptions options;
        // Only the trusted authority is added to the client's trust.
        options.trust.extraAuthoritiesPem = {trusted.authorityPem()};
        thread = std::make_unique<TThreadComunicaDireto>(
            respostas, config.ini(), std::make_unique<NetRequester>(net::sharedNetworkCore(), options));
        // Cleared so each case's count starts from zero.
        respostas.offline.clear();
        envia(page.url(), "1234", true);
        ASSERT_TRUE(respostas.espera(1)) << "no offline decision";
        thread.reset();
        EXPECT_EQ(respostas.offline.size(), 1u);
        // The TLS check fails before any request reaches the server.
        EXPECT_EQ(page.server.requests(), 0);
        const std::string erro = log.find("Erro no metodo: ");
        EXPECT_NE(erro.find(c.reason), std::string::npos) << erro;
        log.clear();
    }
}

// A page whose authority is in the trust store the system's default paths name (SSL_CERT_FILE points
// the default store elsewhere) is called.
TEST_F(DiretoTest, AnHttpsPageWhoseCertificateIsTrustedIsCalled) {
    const TestPki pki;
    const std::string authority = (config.pasta / "autoridade.pem").string();
    // Writes the authority to a file that SSL_CERT_FILE will name.
    std::ofstream(authority) << pki.authorityPem();
    HttpsPage page(pki.issue("IP:127.0.0.1"));

    // The client reads the system's store at its first https request, so the variable stays set until
    // the page has been called.
    ::setenv("SSL_CERT_FILE", authority.c_str(), 1);
    thread = std::make_unique<TThreadComunicaDireto>(respostas, config.ini());
    envia(page.url(), "1234", true);
    const bool chegou = respostas.espera(1);
    // Destroying the thread before unsetting keeps the variable in place for the whole request.
    thread.reset();
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(chegou) << "no answer";
    ASSERT_EQ(respostas.respostas.size(), 1u) << log.find("Erro no metodo: ");
    EXPECT_EQ(respostas.respostas[0],
              R"({"metodo":"comando"}info=1234&nsLeitor=99&dispositivo=teclado|99|1234|7)");
}

// Pages that answer too slowly or too much: the decision comes within the read time-out (a deadline
// for the whole answer, not per read), and a huge answer is not read whole.
TEST_F(DiretoTest, ADrippingOrHugeAnswerEndsInTheOfflineDecisionWithinTheReadTimeOut) {
    // A read timeout of 1000 ms, applied to the whole answer.
    config.ini().setLeituraTimeOut(1000);
    // Counts bytes the huge page managed to send. Only the second case adds to it.
    std::atomic<std::size_t> enviados{0};
    struct Case {
        const char* name;
        std::function<void(int, const std::atomic<bool>&)> script;
    };
    const Case cases[] = {
        {"one byte every 100 ms",
         [](int fd, const std::atomic<bool>& stopping) {
             if (!ScriptedServer::readRequestHeader(fd, stopping))
                 return;
             const std::string answer =
                 "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, '{');
             for (char ch : answer) {
                 if (stopping || ::send(fd, &ch, 1, MSG_NOSIGNAL) != 1)
                     return;
                 std::this_thread::sleep_for(100ms);
             }
         }},
        {"200 MB answer",
         [&enviados](int fd, const std::atomic<bool>& stopping) {
             if (!ScriptedServer::readRequestHeader(fd, stopping))
                 return;
             const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 209715200\r\n\r\n";
             ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
             const std::string block(64 * 1024, 'x');
             // Sends 64 KiB blocks until stopping, a failed send, or 200 MiB. send blocks once the
             // client stops reading, which keeps the count low.
             while (!stopping && enviados < 200u * 1024 * 1024) {
                 const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                 if (n <= 0)
                     return;
                 enviados += static_cast<std::size_t>(n);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer pagina(c.script);
        thread = std::make_unique<TThreadComunicaDireto>(respostas, config.ini());
        respostas.offline.clear();
        const auto inicio = std::chrono::steady_clock::now();
        envia("http://127.0.0.1:" + std::to_string(pagina.port()) + "/proc", "1234", true);
        ASSERT_TRUE(respostas.espera(1, 30s)) << "no offline decision";
        const auto levou = std::chrono::steady_clock::now() - inicio;
        thread.reset();
        EXPECT_EQ(respostas.offline.size(), 1u);
        EXPECT_TRUE(respostas.respostas.empty());
        // Far below the 100 s the dripping page would take; generous for loaded machines.
        EXPECT_LT(levou, 5s);
    }
    // Under 64 MiB sent shows the client stopped reading long before the 200 MiB were offered.
    EXPECT_LT(enviados.load(), 64u * 1024 * 1024) << "the huge answer was read far beyond the cap";
}

// Consecutive events to the same page go over one kept connection.
TEST_F(DiretoTest, ConsecutiveEventsReuseOneConnection) {
    page.reply({200, "{}"});
    for (int i = 1; i <= 3; ++i) {
        // Each event is awaited before the next is sent, so all three could share one connection.
        envia(page.url(), std::to_string(i), true);
        ASSERT_TRUE(respostas.espera(static_cast<std::size_t>(i)));
    }
    EXPECT_EQ(respostas.respostas.size(), 3u);
    // One accepted connection for all three requests.
    EXPECT_EQ(page.acceptedConnections(), 1u);
}

TEST(NetRequester, OnceCancelledEveryRequestFailsAtOnceWithoutReachingThePage) {
    TestPage page;
    page.reply({200, "{}"});
    NetRequester requester;
    HttpClientRequest pedido;
    pedido.endereco = page.url();
    pedido.contentType = TThreadComunicaDireto::kContentType;
    // A first request succeeds, showing the page is reachable.
    EXPECT_TRUE(requester.envia(pedido).ok);
    requester.cancela();
    // After cancela, a request fails with "requisicao cancelada" and never reaches the page, which
    // still counts a single request.
    const HttpClientReply r = requester.envia(pedido);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.erro, "requisicao cancelada");
    EXPECT_EQ(page.requests().size(), 1u);
}

} // namespace
