// The HTTP client against our server, scripted misbehaving pages and a TLS page: deadlines, size cap,
// certificate and name checks, no redirects, connection reuse and cancellation.
#include "net/HttpClient.h"
#include "net/HttpServer.h"
#include "net/NetworkCore.h"
#include "testing/LogRecorder.h"
#include "testing/ScriptedServer.h"
#include "testing/TestPki.h"
#include "testing/TlsTestServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

namespace velmar::net {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedServer;

// Loopback http address on port, with the path "/" by default.
std::string local(int port, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Members are destroyed in reverse order of declaration, so page, which uses core, is declared
// after core and goes first.
class HttpClientTest : public ::testing::Test {
protected:
    // A page on our own server answering "method path body" with a few special paths.
    void startPage(HttpServerOptions options = {}) {
        // Loopback only, whatever options the caller passes.
        options.loopbackOnly = true;
        page = std::make_unique<HttpServer>(
            core,
            [](const HttpRequest& r) {
                HttpResponse res;
                if (r.path == "/redirect") {
                    res.status = 302;
                    res.headers.set("Location", "/elsewhere");
                    return res;
                }
                res.headers.set("Content-Type", "text/plain");
                // Method, target, body and Content-Type joined by single spaces: a GET with
                // neither body nor type gives "GET /a?b=1  ", with two trailing spaces.
                res.body = r.method + " " + r.target + " " + r.body + " " + r.headers.get("Content-Type");
                return res;
            },
            options);
        ASSERT_TRUE(page->start(0).ok);
    }

    velmar::testing::LogRecorder log;
    NetworkCore core{2};
    std::unique_ptr<HttpServer> page;
};

TEST_F(HttpClientTest, GetAndPostFormReachThePage) {
    startPage();
    HttpClient client(core);
    const auto got = client.get(local(page->port(), "/a?b=1"));
    ASSERT_TRUE(got.complete) << got.error;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "GET /a?b=1  ");
    const auto posted = client.postForm(local(page->port(), "/metodos/comando"), "x=1&y=2");
    ASSERT_TRUE(posted.complete) << posted.error;
    // postForm is expected to send the application/x-www-form-urlencoded type.
    EXPECT_EQ(posted.body, "POST /metodos/comando x=1&y=2 application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, RedirectsAreReturnedNotFollowed) {
    startPage();
    HttpClient client(core);
    const auto r = client.get(local(page->port(), "/redirect"));
    ASSERT_TRUE(r.complete) << r.error;
    EXPECT_EQ(r.status, 302);
    // The header was set as "Location" but is looked up as "location", so the lookup is expected
    // to ignore case.
    EXPECT_EQ(r.headers.get("location"), "/elsewhere");
}

TEST_F(HttpClientTest, ConsecutiveRequestsReuseOneConnection) {
    HttpServerOptions options;
    // A short keep-alive keeps the wait below short.
    options.keepAliveIdle = 300ms;
    startPage(options);
    HttpClient client(core);
    for (int i = 0; i < 5; ++i) {
        const auto r = client.postForm(local(page->port(), "/evento"), "n=" + std::to_string(i));
        ASSERT_TRUE(r.complete) << r.error;
        // The first request opens the connection, and every later one must reuse it.
        EXPECT_EQ(r.reusedConnection, i > 0);
    }
    EXPECT_EQ(page->acceptedConnections(), 1u);
    EXPECT_EQ(client.idleConnections(), 1u);
    // The page drops the idle connection after its keep-alive; the next request still goes through,
    // on a new connection. Waited for rather than slept on: a loaded machine may fire the page's
    // keep-alive timer late.
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Polls every 5 ms, for 20 s at most.
    while (page->openConnections() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(page->openConnections(), 0u) << "the page kept the idle connection";
    const auto after = client.get(local(page->port(), "/again"));
    ASSERT_TRUE(after.complete) << after.error;
    // The request after the drop had to open a second connection.
    EXPECT_EQ(page->acceptedConnections(), 2u);
}

TEST_F(HttpClientTest, MisbehavingPagesFailWithinTheirDeadlineOrCap) {
    // Atomic because the script runs on the server's thread and the total is read on the test
    // thread.
    std::atomic<std::size_t> hugeSent{0};
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        std::string expectedError;
    };
    const std::vector<Case> cases = {
        {"drips one byte every 100 ms",
         [](int fd, const std::atomic<bool>& stopping) {
             if (!ScriptedServer::readRequestHeader(fd, stopping))
                 return;
             // Sending 1000 bytes at one per 100 ms would take 100 s. Each byte comes well within
             // any per-read limit, so failing with a timeout within 8 s needs a deadline on the
             // whole answer.
             const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
             if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0)
                 return;
             while (!stopping && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1)
                 std::this_thread::sleep_for(100ms);
         },
         "tempo esgotado"},
        {"never answers",
         [](int fd, const std::atomic<bool>& stopping) {
             // Reads the request, then holds the connection without sending anything.
             ScriptedServer::readRequestHeader(fd, stopping);
             while (!stopping)
                 std::this_thread::sleep_for(20ms);
         },
         "tempo esgotado"},
        {"sends 200 MB",
         [&hugeSent](int fd, const std::atomic<bool>& stopping) {
             if (!ScriptedServer::readRequestHeader(fd, stopping))
                 return;
             // The expected error names a cap of 1048576 bytes (1 MiB), far below the 200 MB
             // promised here.
             const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\n";
             ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
             const std::string block(64 * 1024, 'b');
             // A failed send, once the client has closed, ends the script.
             while (!stopping && hugeSent < 200000000u) {
                 const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                 if (n <= 0)
                     return;
                 hugeSent += static_cast<std::size_t>(n);
             }
         },
         "resposta maior que 1048576 bytes"},
        {"sends a 200 MB chunked body",
         [](int fd, const std::atomic<bool>& stopping) {
             if (!ScriptedServer::readRequestHeader(fd, stopping))
                 return;
             const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
             ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
             // The size line "10000" is hex for 65536 bytes, and 3200 chunks come to 209715200
             // bytes, so the cap must also count bodies decoded from chunks.
             const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
             for (int i = 0; i < 3200 && !stopping; ++i)
                 if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0)
                     return;
         },
         "resposta maior que 1048576 bytes"},
    };
    // One client serves every case; each scripted server is destroyed at the end of its own
    // iteration.
    HttpClient client(core);
    for (const auto& c : cases) {
        ScriptedServer server(c.script);
        HttpClientRequest request;
        request.url = local(server.port());
        request.answerTimeout = 1s;
        const auto begin = std::chrono::steady_clock::now();
        const auto r = client.send(request);
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_FALSE(r.complete) << c.name;
        EXPECT_NE(r.error.find(c.expectedError), std::string::npos) << c.name << ": " << r.error;
        // Generous bound: the answer deadline is 1 s; the page would go on for far longer.
        EXPECT_LT(took, 8s) << c.name;
    }
    // The client stopped reading at its cap: the page could only fill the socket buffers beyond it.
    EXPECT_LT(hugeSent.load(), 40u * 1024 * 1024);
}

TEST_F(HttpClientTest, ConnectionRefusedAndBadAddressesFailWithAReason) {
    HttpClient client(core);
    // A port nobody listens on: bind one, note it, close it.
    int port = 0;
    {
        // An empty script: the server binds a port and is destroyed at once.
        ScriptedServer gone([](int, const std::atomic<bool>&) {});
        port = gone.port();
    }
    const auto refused = client.get(local(port));
    EXPECT_FALSE(refused.complete);
    EXPECT_NE(refused.error.find("falha na conexao"), std::string::npos) << refused.error;
    // One address for each check in parseUrl: an unsupported scheme, no scheme, an empty host, and
    // a port above 65535.
    for (const char* bad : {"ftp://127.0.0.1/", "127.0.0.1/x", "http:///x", "http://127.0.0.1:99999/"}) {
        const auto r = client.get(bad);
        EXPECT_FALSE(r.complete) << bad;
        EXPECT_FALSE(r.error.empty()) << bad;
    }
}

TEST_F(HttpClientTest, CancelWakesAWaitingRequestAtOnceAndRefusesLaterOnes) {
    ScriptedServer silent([](int fd, const std::atomic<bool>& stopping) {
        ScriptedServer::readRequestHeader(fd, stopping);
        while (!stopping)
            std::this_thread::sleep_for(20ms);
    });
    HttpClient client(core);
    HttpClientRequest request;
    request.url = local(silent.port());
    // A 60 s deadline, far above the 5 s wait below, so only cancel can end the request in time.
    request.answerTimeout = 60s;
    // launch::async runs the request on a thread of its own while this thread cancels it.
    auto pending = std::async(std::launch::async, [&] { return client.send(request); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Waits until the page has accepted the connection, then a further 50 ms, so that the request
    // has most likely reached its wait for the answer.
    while (silent.accepted() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    client.cancel();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready) << "cancel did not wake the request";
    const auto r = pending.get();
    EXPECT_FALSE(r.complete);
    EXPECT_NE(r.error.find("cancelada"), std::string::npos) << r.error;
    // A request made after cancel fails with the same reason, without a new deadline.
    const auto later = client.get(local(silent.port()));
    EXPECT_NE(later.error.find("cancelada"), std::string::npos) << later.error;
}

TEST_F(HttpClientTest, HttpsChecksTheCertificateChainAndTheName) {
    testing::TestPki pki;
    // The strings are subject-alternative-name entries: one certificate covers both the address
    // and "localhost", the other only an unrelated name.
    const auto good = pki.issue("IP:127.0.0.1,DNS:localhost");
    const auto wrongName = pki.issue("DNS:outro.exemplo");
    // A second, separate authority that the client is never told about.
    testing::TestPki stranger;
    const auto unknownIssuer = stranger.issue("IP:127.0.0.1");
    struct Case {
        const char* name;
        testing::KeyAndCertificate certificate;
        bool trusted;
        std::string host;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"our CA, address in the certificate", good, true, "127.0.0.1", true},
        {"our CA, name in the certificate", good, true, "localhost", true},
        {"our CA, wrong host name", wrongName, true, "127.0.0.1", false},
        {"unknown CA", unknownIssuer, true, "127.0.0.1", false},
        {"our CA not trusted", good, false, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        // A fresh TLS server for each case, so accepted() counts only that case's connections.
        testing::TlsTestServer server(core, c.certificate.certificatePem, c.certificate.keyPem,
                                      testing::TlsTestServer::Mode::Http);
        HttpClientOptions options;
        // With the system store off, only the test authority, when added, can vouch for a
        // certificate.
        options.trust.systemStore = false;
        if (c.trusted)
            options.trust.extraAuthoritiesPem.push_back(pki.authorityPem());
        HttpClient client(core, options);
        // The host in the address decides between the IP check and the name check.
        const auto r = client.get("https://" + c.host + ":" + std::to_string(server.port()) + "/pagina");
        EXPECT_EQ(r.complete, c.ok) << c.name << ": " << r.error;
        if (c.ok) {
            EXPECT_EQ(r.body, "segura /pagina") << c.name;
            // And the connection is kept for the next event.
            const auto again = client.get("https://" + c.host + ":" + std::to_string(server.port()) + "/2");
            EXPECT_TRUE(again.reusedConnection) << c.name << ": " << again.error;
            // Exactly one accepted connection shows that the second request reused the first
            // connection.
            EXPECT_EQ(server.accepted(), 1) << c.name;
        } else {
            // Every rejected case is expected to name TLS in its error.
            EXPECT_NE(r.error.find("TLS"), std::string::npos) << c.name << ": " << r.error;
        }
    }
}

// The system's authorities are read on the first https request, not when the client is made (most
// runs never make one, and reading them costs start-up time and memory): a client made before the
// system bundle named our authority trusts it at its first request, and a plain request before that
// does not need them.
TEST_F(HttpClientTest, SystemAuthoritiesAreReadAtTheFirstHttpsRequest) {
    testing::TestPki pki;
    const auto good = pki.issue("IP:127.0.0.1");
    testing::TlsTestServer server(core, good.certificatePem, good.keyPem, testing::TlsTestServer::Mode::Http);
    startPage();
    // Default options: the system store is on and no extra authorities are given.
    HttpClient client(core); // the system store, no authorities of its own

    const std::string bundle = ::testing::TempDir() + "velmar-client-authorities.pem";
    {
        std::ofstream out(bundle, std::ios::binary | std::ios::trunc);
        out << pki.authorityPem();
    }
    // SSL_CERT_FILE is OpenSSL's variable for the default authority file. It is set only after the
    // client exists, so the https request can succeed only if the store is read at that request.
    ASSERT_EQ(::setenv("SSL_CERT_FILE", bundle.c_str(), 1), 0);
    // The plain request runs first, while the bundle is in place, and must not depend on it.
    const auto plain = client.get(local(page->port(), "/a"));
    const auto secure = client.get("https://127.0.0.1:" + std::to_string(server.port()) + "/pagina");
    ::unsetenv("SSL_CERT_FILE");
    std::remove(bundle.c_str());
    EXPECT_TRUE(plain.complete) << plain.error;
    EXPECT_TRUE(secure.complete) << secure.error;
    EXPECT_EQ(secure.body, "segura /pagina");
}

} // namespace
} // namespace velmar::net
