/*
 * Tests client address normalisation and the allowed-client list, then HttpListener serving
 * TWebModule1 on a real port. The fixture starts the listener on a system-chosen port. Because
 * checks run on listener threads, it records under a lock each address the module's connection
 * check receives. Requests go out through TestClient over IPv4, and over IPv6 where the machine
 * has it, to check answers, redirects, the body limit, port reuse and concurrent clients.
 */
#include "http/HttpListener.h"
#include "RecordingOperations.h"
#include "http/ClientAddress.h"
#include "http/TWebModule1.h"

#include "testing/TestClient.h"
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmar;
using velmar::testing::RecordingOperations;

TEST(ClientAddress, NormalisedFormsAndAllowedList) {
    // IPv4-mapped IPv6 becomes plain IPv4. IPv6 is written out as eight groups, in lower case,
    // with leading zeros dropped, as fe80::0a:1 shows.
    EXPECT_EQ(normalizaEnderecoCliente("::ffff:192.168.0.9"), "192.168.0.9");
    EXPECT_EQ(normalizaEnderecoCliente("::1"), "0:0:0:0:0:0:0:1");
    EXPECT_EQ(normalizaEnderecoCliente("fe80::0a:1"), "fe80:0:0:0:0:0:a:1");
    EXPECT_EQ(normalizaEnderecoCliente("127.0.0.1"), "127.0.0.1");
    EXPECT_TRUE(clienteLocal("0:0:0:0:0:0:0:1"));
    EXPECT_FALSE(clienteLocal("10.0.0.1"));

    // An empty list admits every address. Otherwise matching ignores case, as the upper-case FE80
    // entry shows.
    EXPECT_TRUE(clientePermitido({}, "10.1.1.1"));
    const std::vector<std::string> list = {"127.0.0.1", "FE80:0:0:0:0:0:A:1"};
    EXPECT_TRUE(clientePermitido(list, "127.0.0.1"));
    EXPECT_TRUE(clientePermitido(list, "fe80:0:0:0:0:0:a:1"));
    EXPECT_FALSE(clientePermitido(list, "10.1.1.1"));
    EXPECT_FALSE(clientePermitido(list, "0:0:0:0:0:0:0:1")); // the IPv6 loopback is listed as "localhost"
    EXPECT_TRUE(clientePermitido({"localhost"}, "0:0:0:0:0:0:0:1"));
}

namespace {

struct ListenerTest : ::testing::Test {
    RecordingOperations ops;
    std::mutex seenLock;
    std::vector<std::string> seenAddresses;
    TWebModule1 module{ops,
                       [this](const std::string& a) {
                           std::lock_guard l(seenLock);
                           seenAddresses.push_back(a);
                           return true;
                       },
                       [](const WebRequest&) { return std::string("home"); }};
    HttpListener listener{[this](const WebRequest& r) { return module.handle(r); }};
    int port = 0;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(listener.start(0, error)) << error;
        port = listener.port();
        ASSERT_GT(port, 0);
    }
};

} // namespace

TEST_F(ListenerTest, AnswersOnIPv4AndIPv6WithNormalisedAddresses) {
    velmar::testing::TestClient v4("127.0.0.1", port);
    // The query asks for nRele=2, but the recorded call has the body's 1; a text/plain body is
    // still read as form fields.
    auto res = v4.Post("/metodos/comando?nRele=2", "nRele=1&texto=x", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"resultado\":\"OK\"}");
    // Replies on /metodos/ are labelled as Latin-1 HTML, even though the body is JSON text.
    EXPECT_EQ(res->header("Content-Type"), "text/html; charset=ISO-8859-1");
    EXPECT_EQ(ops.calls().back(), "comando(,1,0,x,0)"); // the query string is never read

    velmar::testing::TestClient v6("::1", port);
    auto res6 = v6.Put("/metodos/textoPadrao", "texto=y", "application/x-www-form-urlencoded");
    if (res6) { // machines without IPv6 run on IPv4 alone
        EXPECT_EQ(res6->status, 200);
        std::lock_guard l(seenLock);
        EXPECT_EQ(seenAddresses.back(), "0:0:0:0:0:0:0:1");
    }
    std::lock_guard l(seenLock);
    // The IPv4 call came first, so its address heads the list.
    EXPECT_EQ(seenAddresses.front(), "127.0.0.1");
}

TEST_F(ListenerTest, RedirectsUnknownPathsAndRefusesHugeBodies) {
    velmar::testing::TestClient client("127.0.0.1", port);
    // The trailing slash makes the path unknown, and an unknown path is redirected home.
    auto res = client.Get("/metodos/comando/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->header("Location"), "/");

    // One byte past kMaxBody is refused with 413, before any operation is called.
    auto big = client.Post("/metodos/comando", std::string(HttpListener::kMaxBody + 1, 'a'), "text/plain");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_TRUE(ops.calls().empty());
}

TEST_F(ListenerTest, PortInUseReallyFails) {
    HttpListener second([](const WebRequest&) { return WebReply{}; });
    std::string error;
    // The fixture's listener already holds the port. So start must fail, name the port in its
    // error and leave the second listener inactive.
    EXPECT_FALSE(second.start(port, error));
    EXPECT_NE(error.find(std::to_string(port)), std::string::npos) << error;
    EXPECT_FALSE(second.isActive());
}

TEST_F(ListenerTest, StopAndStartAgainOnTheSamePort) {
    listener.stop();
    EXPECT_FALSE(listener.isActive());
    std::string error;
    // The port freed by stop can be taken again at once, and an empty body still reaches the
    // operation.
    ASSERT_TRUE(listener.start(port, error)) << error;
    velmar::testing::TestClient client("127.0.0.1", port);
    auto res = client.Post("/metodos/comando", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(ListenerTest, ManyConcurrentClientsGetTheirOwnAnswers) {
    constexpr int kClients = 64;
    std::atomic<int> good{0};
    {
        // The jthreads join when this block ends, so the counts below are read only after every
        // client is done.
        std::vector<std::jthread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                velmar::testing::TestClient client("127.0.0.1", port);
                for (int i = 0; i < 5; ++i) {
                    auto res =
                        client.Post("/metodos/comando", "texto=" + std::to_string(c * 100 + i), "text/plain");
                    if (res && res->status == 200 && res->body == "{\"resultado\":\"OK\"}")
                        ++good;
                    else
                        ADD_FAILURE() << "client " << c << " request " << i << ": "
                                      << (res ? std::to_string(res->status) : res.error());
                }
            });
    }
    EXPECT_EQ(good.load(), kClients * 5);
    const auto calls = ops.calls();
    // 64 clients times 5 requests means 320 recorded calls.
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(kClients * 5));
}
