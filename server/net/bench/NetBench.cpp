// Measures the networking core on loopback: keep-alive requests per second and latency against the
// HTTP server with 32 connections on 2 threads, a probe's latency while 500 slow clients hold
// connections with half-sent headers, and the HTTP client's exchanges per second with connection
// reuse. Ends with BENCH lines.
#include "base/OperatorLog.h"
#include "net/HttpClient.h"
#include "net/HttpServer.h"
#include "net/NetworkCore.h"
#include "testing/RawConnection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmar::net;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Sorts a copy and picks the lower nearest rank: for p 0.99 over 200 values the index is
// floor(0.99 × 199) = 197. An empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Every request gets the same fixed body, whatever the request holds.
HttpResponse comando(const HttpRequest&) {
    HttpResponse r;
    r.headers.set("Content-Type", "text/html; charset=ISO-8859-1");
    r.body = "{\"resultado\":\"OK\"}";
    return r;
}

// threads x connections keep-alive clients for duration: requests per second and latency p99 (ms).
std::pair<double, double> load(int port, int threads, int connectionsPerThread, Clock::duration duration) {
    // Counts every request sent, answered or not; only answered requests contribute a latency.
    std::atomic<long> done{0};
    std::mutex m;
    std::vector<double> latencies;
    std::vector<std::thread> workers;
    // The request is built once and shared read-only by every thread.
    const std::string request =
        velmar::testing::postRequest("/metodos/comando", "numeroSerie=1&nRele=1&releTempo=1");
    const auto end = Clock::now() + duration;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            std::vector<velmar::testing::RawConnection> conns;
            for (int i = 0; i < connectionsPerThread; ++i)
                conns.emplace_back("127.0.0.1", port);
            std::vector<double> mine;
            // The end time is checked only between rounds, so a run can overshoot by one round.
            while (Clock::now() < end) {
                // Every connection has one request outstanding, as wrk does.
                std::vector<Clock::time_point> sent;
                for (auto& c : conns) {
                    sent.push_back(Clock::now());
                    c.send(request);
                }
                // Answers are read in send order, so a later connection's latency also includes
                // the time spent reading the earlier ones.
                for (std::size_t i = 0; i < conns.size(); ++i)
                    if (conns[i].readResponse(5s))
                        mine.push_back(ms(Clock::now() - sent[i]));
                done += static_cast<long>(conns.size());
            }
            std::lock_guard lock(m);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& w : workers)
        w.join();
    // The rate divides by the nominal duration, not the measured one.
    return {static_cast<double>(done) / std::chrono::duration<double>(duration).count(),
            percentile(latencies, 0.99)};
}

} // namespace

int main() {
    NetworkCore core;
    HttpServerOptions options;
    options.loopbackOnly = true;
    HttpServer server(core, comando, options);
    // Port 0 lets the system choose the port, which is read back after start.
    if (!server.start(0).ok)
        return 1;
    const int port = server.port();

    const auto [rps, p99] = load(port, 2, 16, 5s);
    std::printf("server: %.0f requests/s, p99 %.2f ms (32 keep-alive connections)\n", rps, p99);

    std::vector<velmar::testing::RawConnection> slow;
    for (int i = 0; i < 500; ++i) {
        // A request line and one header with no blank line after them, so each of the 500 requests
        // stays unfinished.
        slow.emplace_back("127.0.0.1", port);
        slow.back().send("POST /metodos/comando HTTP/1.1\r\nHost: slow\r\n");
    }
    std::vector<double> probes;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        velmar::testing::RawConnection c("127.0.0.1", port);
        c.send(velmar::testing::getRequest("/probe"));
        if (c.readResponse(5s))
            probes.push_back(ms(Clock::now() - t0));
        // On probes 0, 20, …, 180 (ten times in all), each slow connection sends one more header
        // byte, so bytes keep arriving while its header never completes.
        if (i % 20 == 0)
            for (auto& s : slow)
                s.send("X");
    }
    const double probeP99 = percentile(probes, 0.99);
    std::printf("probe with 500 slow connections: p99 %.2f ms (%zu of 200 answered)\n", probeP99,
                probes.size());
    // Destroys the 500 slow connections before the client run.
    slow.clear();

    // A single client serves all 2000 posts, so connections can be reused; acceptedConnections
    // counts everything since start, including the load, slow and probe connections.
    HttpClient client(core);
    const auto begin = Clock::now();
    int ok = 0;
    std::vector<double> exchanges;
    for (int i = 0; i < 2000; ++i) {
        const auto t0 = Clock::now();
        if (client.postForm("http://127.0.0.1:" + std::to_string(port) + "/metodos/comando", "n=1").complete)
            ++ok;
        exchanges.push_back(ms(Clock::now() - t0));
    }
    // Only complete exchanges count toward the rate, but the median is taken over every exchange.
    const double clientRps = ok / std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("client: %.0f exchanges/s with reuse, median %.3f ms, %llu connection(s) accepted\n",
                clientRps, percentile(exchanges, 0.5),
                static_cast<unsigned long long>(server.acceptedConnections()));

    server.stop();
    // Printed after stop from values measured earlier.
    std::printf("BENCH net_server rps=%.0f p99_ms=%.2f\n", rps, p99);
    std::printf("BENCH net_slowloris probe_p99_ms=%.2f\n", probeP99);
    std::printf("BENCH net_client rps=%.0f median_ms=%.3f\n", clientRps, percentile(exchanges, 0.5));
    return 0;
}
