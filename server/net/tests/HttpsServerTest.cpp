// The HTTP server over TLS: what a client may negotiate, the certificate it is shown and its
// replacement while connections are open, the key file's checks, and the HTTP behaviour (keep-alive,
// streamed answers, deadlines, stopping) on the TLS stream.
#include "net/HttpServer.h"
#include "net/NetworkCore.h"
#include "net/SelfSignedCertificate.h"
#include "net/TlsServerContext.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"
#include "testing/TestPki.h"
#include "testing/TlsProbe.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace velmar::net {
namespace {

using namespace std::chrono_literals;
using testing::fingerprintOf;
using testing::RawConnection;
using testing::TlsOffer;
using testing::TlsProbe;

// Answers every request with its method, path and body length in plain text, so a test can see
// which request reached the handler; for example a POST to /metodos/comando with body "a=1" gives
// "POST /metodos/comando 3".
HttpResponse echo(const HttpRequest& r) {
    HttpResponse response;
    response.headers.set("Content-Type", "text/plain");
    response.body = r.method + " " + r.path + " " + std::to_string(r.body.size());
    return response;
}

// The old file is removed before writing. A key left at mode 0400 by an earlier case could not be
// opened for writing again, and the new file then gets the requested mode from chmod after its
// text is in place.
void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    std::filesystem::remove(path);
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

class HttpsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        first = pki.issue("DNS:localhost,IP:127.0.0.1");
        second = pki.issue("DNS:localhost,IP:127.0.0.1");
        install(first);
    }
    // The default mode 0600 is one that fromFiles accepts; tests pass another mode only to
    // exercise the permission check.
    void install(const testing::KeyAndCertificate& pair, mode_t keyMode = 0600) {
        writeFile(certPath, pair.certificatePem, 0644);
        writeFile(keyPath, pair.keyPem, keyMode);
    }
    // Whatever options the caller passes, loopbackOnly, tls and logName are overwritten here, so
    // every test listens on loopback with a log prefix of "HTTPS".
    void start(HttpServerOptions options = {}, HttpServer::Handler handler = echo) {
        std::string error;
        // The context is read from the files currently at certPath and keyPath. The false argument
        // takes the stricter path that refuses a key reached through a symbolic link, as the
        // key-file test below shows.
        tls = TlsServerContext::fromFiles(certPath.string(), keyPath.string(), false, error);
        ASSERT_TRUE(tls) << error;
        options.loopbackOnly = true;
        options.tls = tls;
        options.logName = "HTTPS";
        server = std::make_unique<HttpServer>(core, std::move(handler), std::move(options));
        // Port 0 lets the system pick a free port, which is read back afterwards so parallel runs
        // do not collide.
        const BindResult result = server->start(0);
        ASSERT_TRUE(result.ok) << result.error;
        port = server->port();
    }

    testing::LogRecorder log;
    testing::TempFolder tmp{"https-server"};
    std::filesystem::path certPath = tmp / "servidor.crt";
    std::filesystem::path keyPath = tmp / "servidor.key";
    testing::TestPki pki;
    testing::KeyAndCertificate first, second;
    NetworkCore core{2};
    std::shared_ptr<TlsServerContext> tls;
    // Declared after core and tls, so it is destroyed before both of them.
    std::unique_ptr<HttpServer> server;
    int port = 0;
};

TEST_F(HttpsServerTest, AClientPinningTheFingerprintIsAnsweredOnAKeptAliveConnection) {
    start();
    EXPECT_EQ(tls->fingerprint(), fingerprintOf(first.certificatePem));
    // 32 × 3 − 1 = 95 characters, which fits 32 byte values written as two hex digits each, with
    // one separator between neighbours and none after the last.
    EXPECT_EQ(tls->fingerprint().size(), 32u * 3 - 1);
    TlsProbe client("127.0.0.1", port);
    ASSERT_TRUE(client.connected()) << client.error();
    EXPECT_EQ(client.fingerprint(), tls->fingerprint());
    EXPECT_EQ(client.protocol(), "TLSv1.3");
    // Both requests go over the same TLS connection; the accepted count of one below shows the
    // server kept it alive between them.
    for (const char* path : {"/metodos/comando", "/metodos/outro"}) {
        const auto r = client.exchange(testing::postRequest(path, "a=1"));
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, std::string("POST ") + path + " 3");
    }
    EXPECT_EQ(server->acceptedConnections(), 1u);
}

TEST_F(HttpsServerTest, OldProtocolsAndWeakSuitesAreRefusedAndLogged) {
    start();
    struct Case {
        const char* name;
        TlsOffer offer;
        bool accepted;
    };
    // Each case opens a fresh client limited to one protocol version. The TLS 1.2 cases offer a
    // single cipher list and the TLS 1.3 case a single suite. SECLEVEL=0 lowers the client's own
    // OpenSSL security level so that it is willing to offer the old versions, which leaves the
    // refusal to the server.
    const Case cases[] = {
        {"TLS 1.0 only", {TLS1_VERSION, TLS1_VERSION, "DEFAULT:@SECLEVEL=0", ""}, false},
        {"TLS 1.1 only", {TLS1_1_VERSION, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", ""}, false},
        {"CBC with SHA-1", {TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", ""}, false},
        {"CBC with SHA-256", {TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", ""}, false},
        {"no forward secrecy", {TLS1_2_VERSION, TLS1_2_VERSION, "AES128-GCM-SHA256", ""}, false},
        {"TLS 1.2 AES-GCM", {TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", ""}, true},
        {"TLS 1.2 ChaCha20", {TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", ""}, true},
        {"TLS 1.3", {TLS1_3_VERSION, TLS1_3_VERSION, "", "TLS_AES_256_GCM_SHA384"}, true},
    };
    for (const Case& c : cases) {
        TlsProbe client("127.0.0.1", port, c.offer);
        EXPECT_EQ(client.connected(), c.accepted) << c.name << ": " << client.error();
        // An accepted handshake must also carry a request, so a connection that negotiates but
        // then fails still counts as a failure.
        if (c.accepted) {
            const auto r = client.exchange(testing::getRequest("/x"));
            ASSERT_TRUE(r) << c.name;
            EXPECT_EQ(r->body, "GET /x 0") << c.name;
        }
    }
    // Polls, because the server may write the refusal to the log after the client has already seen
    // its handshake fail.
    EXPECT_TRUE(testing::waitUntil([&] {
        return log.contains("HTTPS: negociacao TLS recusada com 127.0.0.1");
    })) << "a refused handshake is not logged";
}

TEST_F(HttpsServerTest, AReloadReachesNewConnectionsWhileOpenOnesKeepTheirs) {
    start();
    TlsProbe before("127.0.0.1", port);
    ASSERT_TRUE(before.connected()) << before.error();
    ASSERT_TRUE(before.exchange(testing::getRequest("/a")));

    // The new pair overwrites the same paths, and reload() rereads them from those paths.
    install(second);
    std::string error;
    ASSERT_TRUE(tls->reload(error)) << error;
    EXPECT_EQ(tls->fingerprint(), fingerprintOf(second.certificatePem));
    TlsProbe after("127.0.0.1", port);
    ASSERT_TRUE(after.connected()) << after.error();
    EXPECT_EQ(after.fingerprint(), fingerprintOf(second.certificatePem));
    // The connection opened before goes on with the first certificate.
    const auto r = before.exchange(testing::getRequest("/b"));
    ASSERT_TRUE(r) << "the open connection did not survive the reload";
    EXPECT_EQ(r->body, "GET /b 0");
    // The fingerprint seen by this client was fixed at its handshake, so it still shows the first
    // certificate.
    EXPECT_EQ(before.fingerprint(), fingerprintOf(first.certificatePem));

    // A bad new pair leaves the one in use: a certificate with another's key, a damaged certificate,
    // a key others may read, a missing key.
    struct Bad {
        const char* name;
        std::string certificate;
        std::string key;
        mode_t keyMode;
        const char* why;
    };
    // After each failed reload, a new client must still be shown the second certificate, which is
    // the last one loaded successfully. Each case also checks that the error text contains the
    // given reason.
    const Bad bad[] = {
        {"mismatched key", first.certificatePem, second.keyPem, 0600, "nao corresponde"},
        {"damaged certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n", second.keyPem, 0600,
         "certificado invalido"},
        {"readable key", second.certificatePem, second.keyPem, 0644, "chmod 600"},
    };
    for (const Bad& b : bad) {
        writeFile(certPath, b.certificate, 0644);
        writeFile(keyPath, b.key, b.keyMode);
        // Cleared so that the reason found belongs to this reload and not to an earlier one.
        error.clear();
        EXPECT_FALSE(tls->reload(error)) << b.name;
        EXPECT_NE(error.find(b.why), std::string::npos) << b.name << ": " << error;
        TlsProbe client("127.0.0.1", port);
        ASSERT_TRUE(client.connected()) << b.name << ": " << client.error();
        EXPECT_EQ(client.fingerprint(), fingerprintOf(second.certificatePem)) << b.name;
    }
    // The last case left the second pair on disk with a readable key; removing the key file makes
    // the reload fail, and the error must name the missing path.
    std::filesystem::remove(keyPath);
    EXPECT_FALSE(tls->reload(error));
    EXPECT_NE(error.find(keyPath.string()), std::string::npos) << error;
}

TEST_F(HttpsServerTest, TheKeyFileMustBePrivateAndAProgramMadeKeyNoLink) {
    std::string error;
    struct Case {
        const char* name;
        mode_t mode;
        bool ok;
    };
    // Modes 0600 and 0400 are accepted. 0640 has the group read bit and 0604 the others read bit,
    // and both are refused like 0644. The error must contain the mode text itself, for example
    // "0640".
    for (const Case& c : {Case{"0600", 0600, true}, Case{"0400", 0400, true}, Case{"0644", 0644, false},
                          Case{"0640", 0640, false}, Case{"0604", 0604, false}}) {
        install(first, c.mode);
        error.clear();
        const auto context = TlsServerContext::fromFiles(certPath.string(), keyPath.string(), false, error);
        EXPECT_EQ(context != nullptr, c.ok) << c.name << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error.find("legivel por outros"), std::string::npos) << error;
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
    }
    // A link to a private key: taken when the operator named it, refused where the program made the key.
    install(first);
    const auto link = tmp / "link.key";
    // The link points at a key with mode 0600, so only the link, not the permissions, decides
    // between the two calls below.
    std::filesystem::create_symlink(keyPath, link);
    EXPECT_TRUE(TlsServerContext::fromFiles(certPath.string(), link.string(), true, error)) << error;
    error.clear();
    EXPECT_FALSE(TlsServerContext::fromFiles(certPath.string(), link.string(), false, error));
    EXPECT_NE(error.find("link simbolico"), std::string::npos) << error;
    // Not a file at all.
    error.clear();
    // tmp.str() is the folder itself, which is refused even on the more lenient path.
    EXPECT_FALSE(TlsServerContext::fromFiles(certPath.string(), tmp.str(), true, error));
    EXPECT_NE(error.find("arquivo comum"), std::string::npos) << error;
}

TEST_F(HttpsServerTest, ASelfSignedCertificateNamesTheHostAndServes) {
    // 3650 days is roughly ten years; the names and addresses passed in are expected to appear in
    // the certificate, which the checks below confirm.
    const auto made =
        SelfSignedCertificate::make("portaria", {"portaria", "localhost"}, {"127.0.0.1", "::1"}, 3650);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(made.certificatePem.data(), static_cast<int>(made.certificatePem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    ASSERT_TRUE(cert);
    for (const char* name : {"portaria", "localhost"})
        EXPECT_EQ(X509_check_host(cert.get(), name, 0, 0, nullptr), 1) << name;
    EXPECT_NE(X509_check_host(cert.get(), "outro", 0, 0, nullptr), 1);
    for (const char* address : {"127.0.0.1", "::1"})
        EXPECT_EQ(X509_check_ip_asc(cert.get(), address, 0), 1) << address;
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    ASSERT_TRUE(key);
    EXPECT_TRUE(EVP_PKEY_is_a(key, "EC"));
    // Zeroed so that EXPECT_STREQ reads a terminated string even if the call writes nothing.
    char group[64] = {};
    std::size_t groupLength = 0;
    EVP_PKEY_get_group_name(key, group, sizeof group, &groupLength);
    EXPECT_STREQ(group, "prime256v1");
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_ecdsa_with_SHA256);
    // Valid now and for about ten years.
    EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(cert.get())), 0);
    EXPECT_EQ(X509_cmp_time(X509_get0_notAfter(cert.get()), nullptr), 1);
    // A client that trusts the file itself verifies the chain (curl --cacert with the certificate).
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    // The certificate itself is the only trusted entry in the store, so verification succeeds only
    // if it is properly self-signed.
    X509_STORE_add_cert(store.get(), cert.get());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));

    // The generated pair is written with the same modes the fixture uses, so it passes the key
    // checks in fromFiles.
    writeFile(certPath, made.certificatePem, 0644);
    writeFile(keyPath, made.keyPem, 0600);
    start();
    EXPECT_EQ(tls->fingerprint(), fingerprintOf(made.certificatePem));
    TlsProbe client("127.0.0.1", port);
    ASSERT_TRUE(client.connected()) << client.error();
    EXPECT_EQ(client.fingerprint(), tls->fingerprint());
    // Two certificates made one after the other differ (fresh key, fresh serial).
    const auto again = SelfSignedCertificate::make("portaria", {"localhost"}, {}, 1);
    EXPECT_NE(fingerprintOf(again.certificatePem), fingerprintOf(made.certificatePem));
    EXPECT_NE(again.keyPem, made.keyPem);
}

// Pieces made one at a time, as the event-log query answers.
HttpResponse pieces(int count) {
    HttpResponse r;
    r.headers.set("Content-Type", "text/plain");
    r.body = "first|";
    auto made = std::make_shared<int>(0);
    r.more = [made, count](std::string& out) {
        out += std::string(5000, static_cast<char>('a' + ++*made));
        return *made < count;
    };
    return r;
}

// Builds the text the client must receive: "first|" followed by count runs of 5000 characters from
// 'b' onward, so a count of 6 gives 30006 characters.
std::string piecesText(int count) {
    std::string all = "first|";
    for (int n = 1; n <= count; ++n)
        all += std::string(5000, static_cast<char>('a' + n));
    return all;
}

TEST_F(HttpsServerTest, StreamedAnswersGoInChunksOrUntilAClosedConnectionSaysGoodbye) {
    start({}, [](const HttpRequest& r) { return r.path == "/pieces" ? pieces(6) : echo(r); });
    TlsProbe client("127.0.0.1", port);
    ASSERT_TRUE(client.connected()) << client.error();
    const auto chunked = client.exchange(testing::getRequest("/pieces"));
    ASSERT_TRUE(chunked);
    // An HTTP/1.1 request gets a body of unknown length sent in chunks, which leaves the
    // connection usable afterwards.
    EXPECT_EQ(chunked->header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(chunked->body, piecesText(6));
    // Still open after the last chunk.
    const auto next = client.exchange(testing::getRequest("/after"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "GET /after 0");

    // HTTP/1.0: the answer ends with the connection, which ends with TLS's close alert, so the client can
    // tell a whole answer from one cut off.
    TlsProbe old("127.0.0.1", port);
    ASSERT_TRUE(old.connected()) << old.error();
    // HTTP/1.0 has no chunked encoding, so this request takes the path where the answer ends only
    // when the connection closes.
    ASSERT_TRUE(old.send("GET /pieces HTTP/1.0\r\n\r\n"));
    const auto whole = old.readResponse();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, piecesText(6));
    EXPECT_TRUE(old.closedCleanly());
}

TEST_F(HttpsServerTest, SilentAndIdleConnectionsMeetTheirDeadlinesAndStopClosesTheRest) {
    HttpServerOptions options;
    // Short deadlines keep the test fast, while the waits below (10 seconds, waitUntil) leave a
    // wide margin.
    options.headerTimeout = 300ms;
    options.keepAliveIdle = 300ms;
    start(options);
    // A client that never starts the handshake.
    RawConnection silent("127.0.0.1", port);
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(silent.closedByPeer(10s)) << "a silent client kept its connection";
    // A kept-alive connection left idle.
    TlsProbe idle("127.0.0.1", port);
    ASSERT_TRUE(idle.connected()) << idle.error();
    ASSERT_TRUE(idle.exchange(testing::getRequest("/a")));
    // No further request is sent, so the only possible outcome is the server closing the idle
    // connection, which readResponse reports as no answer.
    EXPECT_FALSE(idle.readResponse()) << "an idle connection outlived its deadline";
    // Polls, because the server's count may fall only after the client has already seen the close.
    EXPECT_TRUE(testing::waitUntil([&] { return server->openConnections() == 0; }));

    // Stopping closes an open TLS connection at once.
    TlsProbe open("127.0.0.1", port);
    ASSERT_TRUE(open.connected()) << open.error();
    ASSERT_TRUE(open.exchange(testing::getRequest("/b")));
    server->stop();
    EXPECT_FALSE(open.readResponse());
    // Checked right after stop() returns, with no waiting, so the count must already be zero at
    // that point.
    EXPECT_EQ(server->openConnections(), 0u);
}

} // namespace
} // namespace velmar::net
