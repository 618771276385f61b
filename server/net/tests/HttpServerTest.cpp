// The HTTP server against clients that write raw bytes: limits, framing, deadlines, pipelining, both
// address families, back-pressure and stopping.
#include "net/HttpServer.h"
#include "net/NetworkCore.h"
#include "testing/LogRecorder.h"
#include "testing/RawConnection.h"
#include "testing/TempFolder.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace velmar::net {
namespace {

using namespace std::chrono_literals;
using testing::raiseFileLimit;
using testing::RawConnection;
using testing::RawResponse;

// Echoes what the handler saw: "method path query body-size" and a few headers.
HttpResponse echo(const HttpRequest& r) {
    // Each header carries one parsed field back to the test. The lookup uses "user-agent" in lower
    // case, so a request sending "USER-AGENT" reaches X-Agent only if header names match without
    // regard to case.
    HttpResponse response;
    response.headers.set("Content-Type", "text/plain");
    response.headers.set("X-Peer", r.peerAddress);
    response.headers.set("X-Query", r.query);
    response.headers.set("X-Agent", r.headers.get("user-agent"));
    // Body example: a POST to /m with a 3-byte body gives "POST /m 3". The tests compare against
    // this exact text.
    response.body = r.method + " " + r.path + " " + std::to_string(r.body.size());
    return response;
}

// Each test builds its own server on a kernel-chosen loopback port and talks to it through
// RawConnection, which writes and reads raw bytes.
class HttpServerTest : public ::testing::Test {
protected:
    // Whatever options a test passes, loopbackOnly is forced on. Binding port 0 lets the kernel
    // pick a free port, which port() then reports for connect() and exchange().
    void start(HttpServerOptions options = {}, HttpServer::Handler handler = echo) {
        options.loopbackOnly = true;
        server = std::make_unique<HttpServer>(core, std::move(handler), std::move(options));
        const BindResult result = server->start(0);
        ASSERT_TRUE(result.ok) << result.error;
        port = server->port();
    }
    // The default host reaches the IPv4 listener; passing "::1" reaches the IPv6 one on the same
    // port.
    RawConnection connect(const std::string& host = "127.0.0.1") {
        RawConnection c(host, port);
        EXPECT_TRUE(c.connected()) << host;
        return c;
    }
    // One request on a fresh connection; the response or status 0.
    RawResponse exchange(const std::string& request, std::chrono::milliseconds timeout = 10s) {
        RawConnection c = connect();
        EXPECT_TRUE(c.send(request));
        return c.readResponse(timeout).value_or(RawResponse{});
    }

    // Members are built in declaration order and destroyed in reverse. The recorder exists before
    // the core and the server and outlives both, and the server is destroyed before the core it
    // was given.
    velmar::testing::LogRecorder log;
    NetworkCore core{2};
    std::unique_ptr<HttpServer> server;
    int port = 0;
};

// Builds a chunked request. The head must end with a CRLF-terminated header line, and each size is
// written in hex: chunks {10, 20} give "a\r\n", 10 'a', "\r\n14\r\n", 20 'a', "\r\n", then the
// final "0\r\n\r\n".
std::string chunked(const std::string& head, const std::vector<std::size_t>& chunks) {
    std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (std::size_t n : chunks) {
        // 32 bytes hold any hex size_t plus CRLF.
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + std::string(n, 'a') + "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST_F(HttpServerTest, BodiesAndFramingGetTheirStatus) {
    start();
    const std::string post = "POST /metodos/comando HTTP/1.1\r\nHost: t\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string body;
    };
    // The body cap the cases probe: exactly mib bytes pass, while one byte more is refused with
    // 413. That holds whether the size comes from Content-Length or as a chunked total (mib/2 +
    // mib/2 + 1 = 1048577).
    const std::size_t mib = 1024 * 1024;
    const std::vector<Case> cases = {
        {"8.2 KB form", testing::postRequest("/metodos/comando", std::string(8400, 'x')), 200,
         "POST /metodos/comando 8400"},
        {"900 KB form", testing::postRequest("/metodos/comando", std::string(900 * 1024, 'x')), 200,
         "POST /metodos/comando 921600"},
        {"exactly 1 MiB", testing::postRequest("/m", std::string(mib, 'x')), 200, "POST /m 1048576"},
        {"1 MiB + 1 by Content-Length", testing::postRequest("/m", std::string(mib + 1, 'x')), 413, {}},
        {"small chunked", chunked(post, {10, 20}), 200, "POST /metodos/comando 30"},
        {"chunked over 1 MiB", chunked(post, {mib / 2, mib / 2, 1}), 413, {}},
        {"gzip body", testing::postRequest("/m", "abc", "Content-Encoding: gzip\r\n"), 415, {}},
        {"identity encoding", testing::postRequest("/m", "abc", "Content-Encoding: identity\r\n"), 200,
         "POST /m 3"},
        {"malformed request line", "GARBAGE\r\n\r\n", 400, {}},
        {"bad Content-Length", post + "Content-Length: x12\r\n\r\n", 400, {}},
        {"header too large", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'h') + "\r\n\r\n", 431, {}},
        {"decoded path", testing::getRequest("/a%20b/%C3%A9?x=1%202"), 200, "GET /a b/\xC3\xA9 0"},
    };
    // Each case uses a fresh connection, so a case after which the server closes cannot disturb
    // the next. Bodies are compared only where a case names one, since error bodies are not fixed
    // here.
    for (const auto& c : cases) {
        const RawResponse r = exchange(c.request);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body) << c.name;
        }
    }
}

TEST_F(HttpServerTest, RequestDetailsReachTheHandler) {
    start();
    // The header name is sent in upper case to check that the handler's lower-case lookup still
    // finds it.
    const RawResponse r = exchange(testing::getRequest("/p?a=1&b=2", "USER-AGENT: probe/1\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("X-Query"), "a=1&b=2");
    EXPECT_EQ(r.header("X-Agent"), "probe/1");
    EXPECT_EQ(r.header("X-Peer"), "127.0.0.1");
}

TEST_F(HttpServerTest, HeadGetsTheLengthWithoutTheBody) {
    start();
    RawConnection c = connect();
    // Both requests go out in one write, so the second answer must follow the HEAD answer on the
    // same connection.
    ASSERT_TRUE(c.send("HEAD /x HTTP/1.1\r\nHost: t\r\n\r\n" + testing::getRequest("/y")));
    // The HEAD answer announces the length of "HEAD /x 0" but carries no body: the next answer follows
    // right after its header.
    const std::string raw = c.readRaw(1s);
    const auto firstEnd = raw.find("\r\n\r\n");
    ASSERT_NE(firstEnd, std::string::npos) << raw;
    // "HEAD /x 0" is 9 bytes, so the HEAD answer must announce Content-Length: 9.
    EXPECT_NE(raw.substr(0, firstEnd).find("Content-Length: 9"), std::string::npos) << raw;
    // Had the HEAD answer carried its 9 bytes, the bytes after its header would be "HEAD /x 0"
    // rather than the next status line.
    EXPECT_EQ(raw.substr(firstEnd + 4, 8), "HTTP/1.1") << raw;
    EXPECT_TRUE(raw.ends_with("GET /y 0")) << raw;
}

TEST_F(HttpServerTest, AFileBodyIsSentFromDiskAndHeadReadsNone) {
    velmar::testing::TempFolder dir{"file-body"};
    std::string content;
    // Lines are added until the text reaches 3 MiB, three times the request body cap, so the file
    // is far larger than any single buffer the test itself sends.
    for (int i = 0; content.size() < 3 * 1024 * 1024; ++i)
        content += "linha " + std::to_string(i) + "\n";
    std::ofstream(dir / "grande.txt", std::ios::binary) << content;
    start({}, [&](const HttpRequest& r) {
        HttpResponse response;
        response.headers.set("Content-Type", "text/plain");
        response.headers.set("ETag", "\"v1\"");
        // /gone names a file never created, which the test expects to become 404. The body set
        // below is expected never to appear, since the file is sent instead.
        response.file = (dir / (r.path == "/gone" ? "nada.txt" : "grande.txt")).string();
        response.body = "never sent";
        return response;
    });
    // 30 s leaves room to move the 3 MiB file on a slow machine.
    const RawResponse got = exchange(testing::getRequest("/file"), 30s);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(got.header("ETag"), "\"v1\"");
    EXPECT_TRUE(got.body == content) << "the body differs from the file (" << got.body.size() << " bytes)";
    EXPECT_EQ(exchange(testing::getRequest("/gone")).status, 404);
    // HEAD: the file's length and no body; the server closes after it, so all it sent is there.
    RawConnection c = connect();
    ASSERT_TRUE(c.send("HEAD /file HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
    // Waiting for the close first means readRaw then collects everything the server ever sent on
    // this connection, so any stray body bytes would show.
    ASSERT_TRUE(c.closedByPeer(10s));
    const std::string raw = c.readRaw(1s);
    const auto end = raw.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << raw;
    EXPECT_NE(raw.find("Content-Length: " + std::to_string(content.size())), std::string::npos) << raw;
    // The header end plus its four CRLF bytes must be the whole reply.
    EXPECT_EQ(end + 4, raw.size()) << "HEAD carried a body";
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
    start();
    RawConnection c = connect();
    // Three requests go in one write, the middle one with a body. The server must split them by
    // their framing and answer in arrival order.
    ASSERT_TRUE(c.send(testing::getRequest("/one") + testing::postRequest("/two", "abcd") +
                       testing::getRequest("/three")));
    for (const char* expected : {"GET /one 0", "POST /two 4", "GET /three 0"}) {
        const auto r = c.readResponse(10s);
        ASSERT_TRUE(r.has_value()) << "no answer for " << expected;
        EXPECT_EQ(r->body, expected);
    }
}

TEST_F(HttpServerTest, Http10IsAnsweredAndClosedUnlessKeptAlive) {
    start();
    RawConnection plain = connect();
    // An HTTP/1.0 request without Connection: keep-alive is expected to get an HTTP/1.0 status
    // line and then a close.
    ASSERT_TRUE(plain.send("GET /old HTTP/1.0\r\n\r\n"));
    const auto r = plain.readResponse(10s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->head.substr(0, 8), "HTTP/1.0");
    EXPECT_EQ(r->body, "GET /old 0");
    EXPECT_TRUE(plain.closedByPeer(10s));

    RawConnection kept = connect();
    // With keep-alive the connection stays open, so the second request, sent without the header,
    // is still answered on it.
    ASSERT_TRUE(kept.send("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    ASSERT_TRUE(kept.readResponse(10s).has_value());
    ASSERT_TRUE(kept.send("GET /b HTTP/1.0\r\n\r\n"));
    const auto second = kept.readResponse(10s);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->body, "GET /b 0");
}

TEST_F(HttpServerTest, BothLoopbackAddressesAnswerWithTheirPeerText) {
    start();
    // Expected order: IPv4 first, then IPv6, both on the same port.
    EXPECT_EQ(server->boundAddresses(), (std::vector<std::string>{"127.0.0.1:" + std::to_string(port),
                                                                  "[::1]:" + std::to_string(port)}));
    for (const auto& [host, peer] : std::vector<std::pair<std::string, std::string>>{
             {"127.0.0.1", "127.0.0.1"}, {"::1", "0:0:0:0:0:0:0:1"}}) {
        RawConnection c = connect(host);
        ASSERT_TRUE(c.send(testing::getRequest("/")));
        const auto r = c.readResponse(10s);
        ASSERT_TRUE(r.has_value()) << host;
        EXPECT_EQ(r->header("X-Peer"), peer);
    }
}

// A listening socket of our own on one family, to find the server refusing the port.
int takePort(bool v6, int port) {
    // The socket is returned listening, so the port stays taken until the caller closes it. The
    // function returns -1 if bind or listen fails.
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    int rc;
    // IPV6_V6ONLY keeps the IPv6 socket off the IPv4 side, so each round takes the port on one
    // family only.
    if (v6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel chose for a bind to port 0. sockaddr_storage is large enough for
// either family's address.
int boundPort(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

TEST_F(HttpServerTest, ATakenPortOnEitherFamilyIsReportedAndLogged) {
    // One round per family. The test socket holds the port on only one loopback address, yet the
    // server must still fail, report the port as in use and log both the port and that address.
    for (const bool v6 : {false, true}) {
        log.clear();
        // Port 0: the kernel picks a free port, which boundPort then reads.
        const int fd = takePort(v6, 0);
        ASSERT_GE(fd, 0);
        const int taken = boundPort(fd);
        HttpServerOptions options;
        options.loopbackOnly = true;
        // A second server on the fixture's core, separate from the fixture's own server, which
        // this test never starts.
        HttpServer other(core, echo, options);
        const BindResult result = other.start(taken);
        EXPECT_FALSE(result.ok) << (v6 ? "IPv6" : "IPv4");
        EXPECT_TRUE(result.portInUse) << result.error;
        EXPECT_TRUE(log.contains(std::to_string(taken))) << result.error;
        EXPECT_TRUE(log.contains(v6 ? "[::1]" : "127.0.0.1")) << result.error;
        EXPECT_FALSE(other.isActive());
        ::close(fd);
    }
}

TEST_F(HttpServerTest, ChunkedFloodIsRefusedWithoutReadingItAll) {
    start();
    RawConnection c = connect();
    std::atomic<std::size_t> sent{0};
    // The upload runs on its own thread because the 413 arrives while it is still going. A single
    // thread would block in send once the socket buffers filled and never reach readResponse.
    std::thread sender([&] {
        if (!c.send("POST /m HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return;
        // Each chunk is 0x10000 = 65536 bytes, whose hex size is "10000". The loop stops at 200
        // MiB or at the first failed send, which comes once the server closes.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
        while (sent < 200u * 1024 * 1024 && c.send(chunk))
            sent += 0x10000;
    });
    // Reads on this thread while the sender keeps writing on the same connection.
    const auto r = c.readResponse(30s);
    sender.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 413);
    // The server reads the 1 MiB it allows and a bounded amount after its answer, then closes.
    EXPECT_LT(sent.load(), 64u * 1024 * 1024);
}

TEST_F(HttpServerTest, SlowHeaderClientsDoNotHoldUpOthers) {
    // The slow clients are never dropped during the test, so a server they held up would not answer a
    // probe within its (loaded-machine) wait at all.
    HttpServerOptions options;
    // 300 s keeps the header deadline from dropping the slow clients while the probes run.
    options.headerTimeout = 300s;
    start(options);
    std::vector<RawConnection> slow;
    // 200 connections, each of which will hold an unfinished header.
    for (int i = 0; i < 200; ++i) {
        slow.emplace_back("127.0.0.1", port);
        ASSERT_TRUE(slow.back().connected());
    }
    std::atomic<bool> done{false};
    std::thread dribble([&] {
        const std::string header = "POST /x HTTP/1.1\r\nHost: slow\r\nX-Slow: ";
        // Every 50 ms each slow connection gets one more byte: first the request head up to
        // "X-Slow: ", then 'a' for as long as the loop runs, so no header is ever finished.
        for (std::size_t i = 0; !done; ++i) {
            for (auto& c : slow)
                c.send(std::string(1, i < header.size() ? header[i] : 'a'));
            std::this_thread::sleep_for(50ms);
        }
    });
    // The probes run while the dribble goes on, each with up to 60 s.
    for (int i = 0; i < 20; ++i) {
        const RawResponse r = exchange(testing::getRequest("/probe"), 60s);
        EXPECT_EQ(r.status, 200) << "probe " << i;
    }
    // done ends the dribble loop. The join comes before the connections are destroyed, since the
    // thread writes to them.
    done = true;
    dribble.join();
}

TEST_F(HttpServerTest, AThousandIdleKeepAliveConnectionsLeaveRoomForAProbe) {
    // The client and server ends of a thousand connections need about 2000 descriptors, plus room
    // for the probe and the rest of the process.
    if (!raiseFileLimit(2300))
        GTEST_FAIL() << "cannot raise the open-file limit to 2300 for this test";
    // Long enough that none is closed as idle while a loaded machine opens the thousand.
    HttpServerOptions options;
    options.keepAliveIdle = 120s;
    options.maxConnectionsPerClient = 2000;
    start(options);
    std::vector<RawConnection> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.emplace_back("127.0.0.1", port);
        ASSERT_TRUE(idle.back().connected()) << i;
        // Each connection completes one request below, so it sits open and idle between requests
        // rather than waiting for a first header.
        ASSERT_TRUE(idle.back().send(testing::getRequest("/hold")));
    }
    for (auto& c : idle)
        ASSERT_TRUE(c.readResponse(30s).has_value());
    // Checked after every answer has been read, so all thousand are open at the same moment.
    EXPECT_EQ(server->openConnections(), 1000u);
    // The probe gets only 5 s, so a server slowed by the idle thousand would fail it.
    const RawResponse probe = exchange(testing::getRequest("/probe"), 5s);
    EXPECT_EQ(probe.status, 200);
}

TEST_F(HttpServerTest, DeadlinesCloseSilentAndIdleConnections) {
    HttpServerOptions options;
    // All three deadlines are 300 ms, far below the 10 s each close is awaited.
    options.headerTimeout = 300ms;
    options.keepAliveIdle = 300ms;
    options.bodyTimeoutFloor = 300ms;
    start(options);
    // Four connections, one per deadline state: nothing sent, header cut off, 3 of 10 body bytes,
    // and idle after a full answer.
    RawConnection silent = connect();
    RawConnection partialHeader = connect();
    ASSERT_TRUE(partialHeader.send("GET / HTTP/1.1\r\nHost"));
    RawConnection partialBody = connect();
    ASSERT_TRUE(partialBody.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
    RawConnection idle = connect();
    ASSERT_TRUE(idle.send(testing::getRequest("/")));
    ASSERT_TRUE(idle.readResponse(10s).has_value());
    for (auto* c : {&silent, &partialHeader, &partialBody, &idle})
        EXPECT_TRUE(c->closedByPeer(10s));
}

TEST_F(HttpServerTest, AFullWorkerQueueIsAnswered503AndLogged) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> entered{0};
    HttpServerOptions options;
    // One worker and a queue of one: the first request takes the worker, the second waits in the
    // queue, and the third has no place.
    options.workerThreads = 1;
    options.workerQueue = 1;
    start(options, [&](const HttpRequest& r) {
        ++entered;
        std::unique_lock lock(m);
        // The handler blocks until release, or at most 20 s, so the single worker stays busy.
        cv.wait_for(lock, 20s, [&] { return release; });
        return echo(r);
    });
    RawConnection running = connect();
    ASSERT_TRUE(running.send(testing::getRequest("/1")));
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Polls until the first request is inside the handler, so the next one can only be queued.
    while (entered == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(entered, 1);
    RawConnection queued = connect();
    ASSERT_TRUE(queued.send(testing::getRequest("/2")));
    // Gives the second request time to be read and queued before the third arrives.
    std::this_thread::sleep_for(200ms);
    const RawResponse refused = exchange(testing::getRequest("/3"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(log.contains("fila de requisicoes cheia"));
    {
        std::lock_guard lock(m);
        release = true;
    }
    // Releases the handler, after which both waiting requests must finish with 200.
    cv.notify_all();
    for (auto* c : {&running, &queued}) {
        const auto r = c->readResponse(10s);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 200);
    }
}

TEST_F(HttpServerTest, RequestsBeyondAFullLaneAreRefusedAtOnceWhileOthersAreServed) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int entered = 0; // guarded by m
    HttpServerOptions options;
    options.workerThreads = 2;
    // Two threads and a queue of one: the lane holds three requests at once.
    HttpLane lane;
    lane.name = "lenta";
    lane.threads = 2;
    lane.queue = 1;
    lane.refuse = [](const HttpRequest& r) {
        HttpResponse response;
        response.body = "RECUSADA " + r.path;
        return response;
    };
    options.lanes.push_back(lane);
    // rfind at position 0 is a prefix test: paths starting with /slow go to lane 1, everything
    // else to lane 0.
    options.laneOf = [](const HttpRequest& r) -> std::size_t {
        return r.path.rfind("/slow", 0) == 0 ? 1 : 0;
    };
    start(options, [&](const HttpRequest& r) {
        if (r.path.rfind("/slow", 0) == 0) {
            std::unique_lock lock(m);
            ++entered;
            cv.notify_all();
            // Each /slow request counts itself and wakes the test, then blocks until release.
            cv.wait(lock, [&] { return release; });
        }
        return echo(r);
    });
    // Ten calls that wait, for a lane that holds three: seven are refused at once, whatever their order.
    constexpr int kCalls = 10;
    std::vector<RawConnection> slow;
    // All ten connections are created before any reader starts, so the vector never grows while
    // reader threads hold references into it.
    for (int i = 0; i < kCalls; ++i) {
        slow.push_back(connect());
        ASSERT_TRUE(slow.back().send(testing::getRequest("/slow")));
    }
    std::atomic<int> refused{0}, served{0};
    std::vector<std::thread> readers;
    for (auto& c : slow)
        readers.emplace_back([&c, &refused, &served] {
            const auto r = c.readResponse(60s);
            if (r && r->body == "RECUSADA /slow")
                ++refused;
            else if (r && r->status == 200)
                ++served;
        });
    {
        std::unique_lock lock(m);
        // Two entered means both lane threads are blocked in the handler; the third accepted /slow
        // waits in the lane's queue.
        cv.wait_for(lock, 30s, [&] { return entered == 2; });
        EXPECT_EQ(entered, 2);
    }
    // The 10 − 3 = 7 refusals must arrive while the lane is still blocked, that is, without
    // waiting for any lane thread.
    EXPECT_TRUE(testing::waitUntil([&] { return refused == kCalls - 3; }, 30s)) << refused;
    EXPECT_TRUE(log.contains("limite de 3 requisicoes em espera (lenta) atingido"));
    // The main threads are all free for everyone else.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(exchange(testing::getRequest("/probe")).body, "GET /probe 0") << i;
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // After release the three held requests finish, and each reader returns with an answer or its
    // timeout.
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(refused, kCalls - 3);
    EXPECT_EQ(served, 3);
}

TEST_F(HttpServerTest, ConnectionsBeyondTheCapAreClosed) {
    HttpServerOptions options;
    options.maxConnections = 3;
    start(options);
    std::vector<RawConnection> held;
    for (int i = 0; i < 3; ++i) {
        // Each held connection completes a request, so it is surely accepted and counted before
        // the extra one connects.
        held.push_back(connect());
        ASSERT_TRUE(held.back().send(testing::getRequest("/")));
        ASSERT_TRUE(held.back().readResponse(10s).has_value());
    }
    RawConnection extra = connect();
    EXPECT_TRUE(extra.closedByPeer(10s));
    EXPECT_TRUE(log.contains("limite de 3 conexoes"));
    // Closing the client ends frees the slots only once the server notices. The loop waits up to
    // 10 s for the count to reach 0 so /again is not refused.
    held.clear();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (server->openConnections() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(exchange(testing::getRequest("/again")).status, 200);
}

TEST_F(HttpServerTest, OneClientAddressBeyondItsCapIsClosedWhileOthersAreServed) {
    HttpServerOptions options;
    // 120 s keeps the three held connections from closing as idle during the test.
    options.maxConnectionsPerClient = 3;
    options.keepAliveIdle = 120s;
    start(options);
    std::vector<RawConnection> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connect());
        ASSERT_TRUE(held.back().send(testing::getRequest("/")));
        ASSERT_TRUE(held.back().readResponse(10s).has_value());
    }
    RawConnection extra = connect();
    EXPECT_TRUE(extra.closedByPeer(10s));
    EXPECT_TRUE(log.contains("limite de 3 conexoes abertas de 127.0.0.1"));
    // Another address, and the other family, are not counted against the first one.
    for (const auto& [host, source] : {std::pair<std::string, std::string>{"127.0.0.1", "127.0.0.2"},
                                       std::pair<std::string, std::string>{"::1", ""}}) {
        RawConnection other(host, port, source);
        ASSERT_TRUE(other.connected()) << host << " from " << source;
        ASSERT_TRUE(other.send(testing::getRequest("/other")));
        const auto r = other.readResponse(10s);
        ASSERT_TRUE(r.has_value()) << host << " from " << source;
        EXPECT_EQ(r->status, 200);
    }
    // A connection that closes gives its place back to its address.
    held.pop_back();
    // With the other-address connections already closed, two held connections remain once the
    // server has seen this close.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (server->openConnections() > 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(exchange(testing::getRequest("/again")).status, 200);
}

TEST_F(HttpServerTest, HandlerFailuresBecome500AndCustomErrorBodies) {
    HttpServerOptions options;
    // Builds each error answer the server makes, with a JSON body holding the reason text. Both
    // the 500 and the 413 below come through it.
    options.errorResponse = [](int status, const std::string& reason) {
        HttpResponse r;
        r.status = status;
        r.headers.set("Content-Type", "application/json");
        r.body = "{\"erro\":\"" + reason + "\"}";
        return r;
    };
    start(options, [](const HttpRequest& r) -> HttpResponse {
        if (r.path == "/throw")
            throw std::runtime_error("falhou");
        HttpResponse bad;
        // A header value carrying CR LF and a second header line.
        bad.headers.set("X-Evil", "a\r\nSet-Cookie: x=1");
        bad.body = "ok";
        return bad;
    });
    const RawResponse failed = exchange(testing::getRequest("/throw"));
    EXPECT_EQ(failed.status, 500);
    // The exception's message reaches the log, but the client gets the server's own reason text
    // instead.
    EXPECT_EQ(failed.body, "{\"erro\":\"Erro interno\"}");
    EXPECT_TRUE(log.contains("falhou"));
    // 2 MiB is over the body cap, so this request is refused with 413. Its Content-Type shows
    // errorResponse built that answer too.
    const RawResponse tooBig = exchange(testing::postRequest("/m", std::string(2 * 1024 * 1024, 'x')));
    EXPECT_EQ(tooBig.status, 413);
    EXPECT_EQ(tooBig.header("Content-Type"), "application/json");
    // A header value with a line break never reaches the wire.
    const RawResponse injected = exchange(testing::getRequest("/inject"));
    EXPECT_EQ(injected.status, 200);
    // An empty result means no Set-Cookie header appears in the answer.
    EXPECT_EQ(injected.header("Set-Cookie"), "");
}

TEST_F(HttpServerTest, StopClosesIdleConnectionsAtOnceAndFinishesRequestsInFlight) {
    HttpServerOptions options;
    // With a 60 s keep-alive, a stop that waited for idle connections to time out would take about
    // a minute.
    options.keepAliveIdle = 60s;
    std::atomic<bool> inHandler{false};
    start(options, [&](const HttpRequest& r) {
        if (r.path == "/slow") {
            inHandler = true;
            std::this_thread::sleep_for(300ms);
        }
        return echo(r);
    });
    std::vector<RawConnection> idle;
    // A hundred connections each finish one request and then sit idle.
    for (int i = 0; i < 100; ++i) {
        idle.push_back(connect());
        ASSERT_TRUE(idle.back().send(testing::getRequest("/")));
        ASSERT_TRUE(idle.back().readResponse(10s).has_value());
    }
    RawConnection slow = connect();
    ASSERT_TRUE(slow.send(testing::getRequest("/slow")));
    const auto until = std::chrono::steady_clock::now() + 10s;
    // stop() is called only once /slow is inside the handler, so one request is in flight.
    while (!inHandler && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(inHandler);
    const auto begin = std::chrono::steady_clock::now();
    server->stop();
    // Not a speed goal: only far below the 60 s keep-alive, which a stop that waited would take.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
    // The in-flight request still gets its full answer, marked Connection: close.
    const auto answer = slow.readResponse(5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, "GET /slow 0");
    EXPECT_EQ(answer->header("Connection"), "close");
    for (auto& c : idle)
        EXPECT_TRUE(c.closedByPeer(5s));
    EXPECT_FALSE(server->isActive());
    // And it starts again.
    ASSERT_TRUE(server->start(0).ok);
    // A restart on port 0 binds a new kernel-chosen port, so port is updated for exchange.
    port = server->port();
    EXPECT_EQ(exchange(testing::getRequest("/back")).body, "GET /back 0");
}

TEST_F(HttpServerTest, ExpectContinueGetsTheGoAheadThenTheAnswer) {
    start();
    RawConnection c = connect();
    // Headers only; the three body bytes are held back until the interim 100 arrives.
    ASSERT_TRUE(c.send("POST /e HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    const auto interim = c.readResponse(10s);
    ASSERT_TRUE(interim.has_value());
    // readResponse returns the interim 100 as an answer of its own, so a second read gets the
    // final one.
    EXPECT_EQ(interim->status, 100);
    ASSERT_TRUE(c.send("abc"));
    const auto r = c.readResponse(10s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "POST /e 3");
}

} // namespace
} // namespace velmar::net

namespace velmar::net {
namespace {

// A body made while it is sent: counts the pieces asked for and tells when the server lets it go.
struct PieceMaker {
    // calls counts every piece asked for across all answers from this maker. dropped turns true
    // when the last holder of the flag below is destroyed.
    std::atomic<int> calls{0};
    std::atomic<bool> dropped{false};
    // Its destructor sets the flag. A shared_ptr to it is captured by the more function, so the
    // flag flips when the server destroys the last copy of that function.
    struct DropFlag {
        std::atomic<bool>& flag;
        ~DropFlag() { flag = true; }
    };

    // pieces pieces after the body (-1: never ending), each of size bytes of the letter of its number.
    HttpResponse response(int pieces, std::size_t size, std::string first = "first|") {
        HttpResponse r;
        r.headers.set("Content-Type", "text/plain");
        r.body = std::move(first);
        // drop and made are captured by value, so they live exactly as long as the more function.
        auto drop = std::shared_ptr<DropFlag>(new DropFlag{dropped});
        // made counts pieces for this one answer, so every answer numbers its pieces from 1.
        auto made = std::make_shared<std::atomic<int>>(0);
        // Returns whether more pieces follow: pieces = 3 gives calls n = 1, 2, 3 returning true,
        // true, false, and a negative count never returns false.
        r.more = [this, pieces, size, drop, made](std::string& out) {
            ++calls;
            const int n = ++*made;
            // Piece 2 is empty: nothing is sent for it, and it must not end the answer.
            out += n == 2 ? std::string() : std::string(size, static_cast<char>('a' + n % 26));
            return pieces < 0 || n < pieces;
        };
        return r;
    }
    // The text an answer of that many pieces carries. For 3 pieces of 1000 bytes: "first|", then
    // 1000 'b', nothing for piece 2, then 1000 'd'.
    static std::string expected(int pieces, std::size_t size, const std::string& first = "first|") {
        std::string all = first;
        for (int n = 1; n <= pieces; ++n)
            all += n == 2 ? std::string() : std::string(size, static_cast<char>('a' + n % 26));
        return all;
    }
};

TEST_F(HttpServerTest, APieceByPieceBodyGoesInChunksOrUntilTheCloseForHttp10) {
    PieceMaker maker;
    std::atomic<int> pieces{0};
    start({}, [&](const HttpRequest& r) {
        // pieces is atomic because the handler reads it on a server thread while the test sets it.
        return r.path == "/plain" ? echo(r) : maker.response(pieces.load(), 1000);
    });
    // 1 ends at the first call, 3 includes the empty piece 2, and 40 runs the letters past 'z'
    // back to 'a' at n = 26.
    for (int n : {1, 3, 40}) {
        pieces = n;
        RawConnection c = connect();
        // Kept alive after a complete chunked answer: the next request on the connection is answered.
        ASSERT_TRUE(c.send(testing::getRequest("/pieces") + testing::getRequest("/plain")));
        std::string raw;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Reads in 20 ms slices until the echo of /plain shows, which can only come after the
        // chunked answer has ended.
        while (raw.find("GET /plain 0") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            raw += c.readRaw(20ms);
        ASSERT_NE(raw.find("GET /plain 0"), std::string::npos) << "the answers stopped: " << raw.size();
        const auto headEnd = raw.find("\r\n\r\n");
        // The second answer's status line marks where the first answer's chunked body ends.
        const auto next = raw.find("HTTP/1.1 200", headEnd);
        ASSERT_NE(next, std::string::npos);
        const std::string head = raw.substr(0, headEnd);
        EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
        EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
        // The bytes between the two headers, once dechunked, must match the maker's text exactly.
        EXPECT_EQ(testing::dechunk(std::string_view(raw).substr(headEnd + 4, next - headEnd - 4)),
                  PieceMaker::expected(n, 1000))
            << n << " pieces";
    }
    // HTTP/1.0 knows no chunks: the pieces as they are, and the close ends the answer.
    pieces = 5;
    RawConnection old = connect();
    ASSERT_TRUE(old.send("GET /pieces HTTP/1.0\r\n\r\n"));
    // With no length and no chunks, only the close ends the answer, so the test waits for it
    // before reading.
    ASSERT_TRUE(old.closedByPeer(10s));
    const std::string raw = old.readRaw(1s);
    const auto headEnd = raw.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(raw.substr(headEnd + 4), PieceMaker::expected(5, 1000));
    // HEAD: the header alone; no piece is made.
    const int before = maker.calls;
    RawConnection head = connect();
    ASSERT_TRUE(head.send("HEAD /pieces HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(head.closedByPeer(10s));
    const std::string headOnly = head.readRaw(1s);
    EXPECT_TRUE(headOnly.ends_with("\r\n\r\n")) << headOnly;
    EXPECT_NE(headOnly.find("Transfer-Encoding: chunked"), std::string::npos) << headOnly;
    EXPECT_EQ(maker.calls, before);
}

// The most a connection can hold between the server's writes and a client that reads nothing: the
// largest send buffer the kernel gives a socket and the client's receive buffer.
std::size_t socketBuffering(int clientFd) {
    // Starts at 4 MiB. The three reads keep the last of tcp_wmem's three fields, its maximum.
    std::size_t wmemMax = 4 * 1024 * 1024;
    std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> wmemMax >> wmemMax >> wmemMax;
    int rcvbuf = 0;
    socklen_t len = sizeof rcvbuf;
    ::getsockopt(clientFd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len);
    return wmemMax + static_cast<std::size_t>(rcvbuf);
}

TEST_F(HttpServerTest, AClientThatReadsNothingHoldsTheMakerBackAndItsLeavingDropsIt) {
    constexpr std::size_t kPiece = 256 * 1024;
    PieceMaker maker;
    HttpServerOptions options;
    // Ends the test: a client that takes nothing for this long is dropped.
    options.writeTimeout = 500ms;
    // An endless answer in 256 KiB pieces.
    start(options, [&](const HttpRequest&) { return maker.response(-1, kPiece); });
    RawConnection c = connect();
    // Shrinks the client's receive buffer so the connection fills quickly. The kernel may report a
    // different size, which socketBuffering reads back.
    int small = 4096;
    ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(c.send(testing::getRequest("/endless")));
    // The maker is expected to be dropped only once the write deadline ends the connection.
    ASSERT_TRUE(testing::waitUntil([&] { return maker.dropped.load(); }, 60s))
        << "a client that reads nothing still holds its answer";
    // A maker not held back would have made pieces for the whole time; held back it made no more than
    // the sockets could take, and one piece in hand.
    const std::size_t bound = socketBuffering(c.fd()) / kPiece + 2;
    EXPECT_LE(static_cast<std::size_t>(maker.calls.load()), bound);
    // At least one piece was made, so the answer had started.
    EXPECT_GE(maker.calls.load(), 1);
}

TEST_F(HttpServerTest, AClientLeavingMidAnswerDropsTheMaker) {
    PieceMaker maker;
    // Any path but /x gets an endless answer in 64 KiB pieces.
    start({}, [&](const HttpRequest& r) { return r.path == "/x" ? echo(r) : maker.response(-1, 64 * 1024); });
    {
        RawConnection c = connect();
        ASSERT_TRUE(c.send(testing::getRequest("/endless")));
        // 200 KiB received means several pieces were made. Leaving the block closes the client in
        // mid-answer.
        ASSERT_TRUE(c.awaitBytes(200 * 1024, 10s)) << "the answer did not start";
    }
    ASSERT_TRUE(testing::waitUntil([&] { return maker.dropped.load(); }, 30s))
        << "the answer of a client that left is still being made";
    // calls is read once the maker is gone. The /x exchange then shows the server still serves
    // other clients.
    const int calls = maker.calls;
    // And another answer is served on.
    EXPECT_EQ(exchange(testing::getRequest("/x"), 10s).status, 200);
    EXPECT_GE(calls, 1);
}

} // namespace
} // namespace velmar::net
