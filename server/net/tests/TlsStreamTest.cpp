// The TLS line stream against an echoing TLS server: lines both ways, the size cap, deadlines,
// certificate checks and cancel.
#include "net/TlsStream.h"
#include "net/NetworkCore.h"
#include "testing/TestPki.h"
#include "testing/TlsTestServer.h"

#include <gtest/gtest.h>

#include <future>

namespace velmar::net {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh fixture: its own core, test authority, certificate and echoing server.
// Members are built in declaration order, so pki must stay above certificate and certificate above
// server, and server is destroyed before core.
class TlsStreamTest : public ::testing::Test {
protected:
    // Trusts only the test authority and not the system store, so a passing handshake shows that
    // the extra-authority path was used.
    TlsTrust trustOurs() const {
        TlsTrust trust;
        trust.systemStore = false;
        trust.extraAuthoritiesPem.push_back(pki.authorityPem());
        return trust;
    }

    NetworkCore core{2};
    testing::TestPki pki;
    testing::KeyAndCertificate certificate = pki.issue("IP:127.0.0.1,DNS:localhost");
    testing::TlsTestServer server{core, certificate.certificatePem, certificate.keyPem,
                                  testing::TlsTestServer::Mode::LineEcho};
};

TEST_F(TlsStreamTest, LinesGoBothWays) {
    TlsStream stream(core, trustOurs());
    std::string error;
    ASSERT_TRUE(stream.connect("127.0.0.1", server.port(), 5s, error)) << error;
    EXPECT_TRUE(stream.isOpen());
    // One write carries two lines, one ending in CRLF and one in LF. Each readLine returns one
    // line without its terminator, with the server's "eco:" prefix added.
    ASSERT_TRUE(stream.write("primeira\r\nsegunda\n", 5s, error)) << error;
    std::string line;
    ASSERT_TRUE(stream.readLine(line, 100, 5s, error)) << error;
    EXPECT_EQ(line, "eco:primeira");
    ASSERT_TRUE(stream.readLine(line, 100, 5s, error)) << error;
    EXPECT_EQ(line, "eco:segunda");
    stream.close();
    EXPECT_FALSE(stream.isOpen());
    // Once the stream is closed, a write must fail instead of reopening the connection.
    EXPECT_FALSE(stream.write("x\n", 1s, error));
}

TEST_F(TlsStreamTest, ALineOverTheCapOrLateFailsAndCloses) {
    struct Case {
        const char* name;
        std::string sent;
        std::size_t cap;
        std::string expected;
    };
    // The first case sends 500 bytes against a cap of 100. The second sends nothing, so the 300 ms
    // deadline runs out. Both cases must produce the exact error text shown.
    const std::vector<Case> cases = {
        {"longer than the cap", std::string(500, 'l') + "\n", 100, "linha maior que 100 bytes"},
        {"never arrives", "", 100, "tempo esgotado"},
    };
    for (const auto& c : cases) {
        TlsStream stream(core, trustOurs());
        std::string error;
        ASSERT_TRUE(stream.connect("localhost", server.port(), 5s, error)) << error;
        if (!c.sent.empty()) {
            ASSERT_TRUE(stream.write(c.sent, 5s, error)) << error;
        }
        std::string line;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(stream.readLine(line, c.cap, 300ms, error)) << c.name;
        EXPECT_EQ(error, c.expected) << c.name;
        // The deadline is 300 ms, so a read that fails only when the server goes away would show
        // up here as taking 5 s or more.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << c.name;
        // Either failure must leave the stream closed, not half-read.
        EXPECT_FALSE(stream.isOpen()) << c.name;
    }
}

TEST_F(TlsStreamTest, ConnectRefusesAWrongNameOrAnUntrustedAuthority) {
    struct Case {
        const char* name;
        std::string host;
        bool trusted;
    };
    // This certificate comes from the trusted authority but names only another host, so only the
    // name check can reject it.
    const auto wrong = pki.issue("DNS:outro.exemplo");
    testing::TlsTestServer wrongServer(core, wrong.certificatePem, wrong.keyPem,
                                       testing::TlsTestServer::Mode::LineEcho);
    for (const auto& c :
         std::vector<Case>{{"wrong name", "127.0.0.1", true}, {"untrusted", "127.0.0.1", false}}) {
        // The untrusted case trusts neither the system store nor any extra authority, so no chain
        // can verify. The wrong-name case trusts the authority, so only the name can fail.
        TlsTrust trust = c.trusted ? trustOurs() : TlsTrust{false, {}};
        TlsStream stream(core, trust);
        std::string error;
        EXPECT_FALSE(stream.connect(c.host, c.trusted ? wrongServer.port() : server.port(), 5s, error))
            << c.name;
        // Only the "falha no TLS" prefix is checked; the rest of the message may vary.
        EXPECT_NE(error.find("falha no TLS"), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(stream.isOpen());
    }
}

TEST_F(TlsStreamTest, CancelWakesAWaitingRead) {
    TlsStream stream(core, trustOurs());
    std::string error;
    ASSERT_TRUE(stream.connect("127.0.0.1", server.port(), 5s, error)) << error;
    auto reading = std::async(std::launch::async, [&] {
        std::string line, why;
        // The 60 s deadline is far past the 5 s wait below, so only the cancel can end this read
        // in time.
        const bool ok = stream.readLine(line, 100, 60s, why);
        return std::make_pair(ok, why);
    });
    // Gives the reader time to block in readLine before the cancel arrives.
    std::this_thread::sleep_for(100ms);
    stream.cancel();
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready) << "cancel did not wake the read";
    const auto [ok, why] = reading.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(why, "cancelado");
    // After a cancel the stream stays unusable; even a fresh connect must fail.
    EXPECT_FALSE(stream.connect("127.0.0.1", server.port(), 5s, error));
}

TEST_F(TlsStreamTest, ReadAndWriteMayRunOnTwoThreads) {
    TlsStream stream(core, trustOurs());
    std::string error;
    ASSERT_TRUE(stream.connect("127.0.0.1", server.port(), 5s, error)) << error;
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::string> lines;
        std::string line, why;
        // Stops at 50 lines or at the first failed read, so the size check below catches lost or
        // failed lines.
        for (int i = 0; i < 50 && stream.readLine(line, 100, 10s, why); ++i)
            lines.push_back(line);
        return lines;
    });
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(stream.write("linha " + std::to_string(i) + "\n", 5s, error)) << error;
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
    const auto lines = reader.get();
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.back(), "eco:linha 49");
}

} // namespace
} // namespace velmar::net
