// The program's MQTT bridge against Debian's mosquitto on a loopback port, the program started in
// simulation mode with a processing page that answers at once:
// - latency: the code's digits typed on a simulated keypad, then '#' typed, to the keypad event
//   arriving at a subscriber on <prefix>/eventos/# (the clock starts before the request that types the
//   '#' is sent on a kept-alive connection to the simulator, and stops when the subscriber's library
//   hands the message over), median and p99 of 500 events after 20 left out as warm-up;
// - throughput: eight controllers typed on at once, each by a thread of its own that keeps at most two
//   requests of 12 codes unanswered by events (a controller queues only 64 reports), and the events per
//   second from the first request until the subscriber has all 9600 (each written to the event log and
//   the outbox, handed to the broker, acknowledged, and delivered).
// Goals: median < 2 ms, p99 < 10 ms, >= 2000 events/s. Run: ninja -C build/release velmarsrv mqtt_bench,
// then build/release/server/tests/mqtt_bench; the last line is the BENCH line.
#include "MosquittoBroker.h"
#include "testing/RawConnection.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using velmar::testing::MosquittoBroker;
using velmar::testing::Subscriber;

const std::string kPrefix = "bench/velmar";

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

json post(int port, const std::string& path, const json& body) {
    velmar::testing::TestClient client("127.0.0.1", port);
    const auto res = client.Post(path, body.dump(), "application/json");
    if (!res)
        throw std::runtime_error("simulator: no answer to " + path + ": " + res.error());
    if (res->status >= 300)
        throw std::runtime_error("simulator: " + path + " answered " + res->body);
    return json::parse(res->body, nullptr, false);
}

// A kept-alive connection to the simulator's control API that types keys on one controller.
class Keypad {
public:
    Keypad(int port, const std::string& serial)
        : connection_("127.0.0.1", port), path_("/sim/controllers/" + serial + "/keys") {}
    void type(const std::string& keys) {
        const std::string body = json{{"keys", keys}}.dump();
        const auto reply =
            connection_.send("POST " + path_ +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body)
                ? connection_.readResponse(10s)
                : std::nullopt;
        if (!reply || reply->status != 204)
            throw std::runtime_error("simulator: " + path_ +
                                     (reply ? " answered " + reply->body : " no answer"));
    }

private:
    velmar::testing::RawConnection connection_;
    std::string path_;
};

std::string serialOf(int i) {
    std::string s = std::to_string(4200 + i);
    return std::string(16 - s.size(), '0') + s;
}

// Polls a condition every millisecond until it holds or the time is up. The times measured come from the
// subscriber's thread, so polling less often spares the two cores, not the figures.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The program in simulation mode with its log in a file (read only while starting: a pipe would have to
// be drained all along, by a thread that would compete with the program for the two cores).
class Program {
public:
    Program(const fs::path& dataDir, const fs::path& log) : log_(log) {
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(VELMARSRV_PATH, VELMARSRV_PATH, "--headless", "--simulate", "--http-port", "0",
                    "--sim-port", "0", "--data-dir", dataDir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Program() {
        ::kill(pid_, SIGTERM);
        if (!velmar::testing::waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 30s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    pid_t pid() const { return pid_; }
    std::string log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits until the log holds text (false after the deadline); what follows it on its line.
    std::optional<std::string> waitForLog(const std::string& text, std::chrono::seconds limit) const {
        std::optional<std::string> rest;
        velmar::testing::waitUntil(
            [&] {
                const std::string all = log();
                const auto at = all.find(text);
                if (at != std::string::npos && all.find('\n', at) != std::string::npos)
                    rest = all.substr(at + text.size(), all.find('\n', at) - at - text.size());
                return rest.has_value();
            },
            limit);
        return rest;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
};

// Ended by a signal, the program and the broker are ended too (they would outlive the benchmark).
volatile pid_t programPid = -1, brokerPid = -1;
void endChildren(int) {
    if (programPid > 0)
        ::kill(programPid, SIGKILL);
    if (brokerPid > 0)
        ::kill(brokerPid, SIGTERM);
    ::_exit(2);
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    velmar::testing::TempFolder tmp{"mqtt-bench"};
    const fs::path dir = tmp.path();
    velmar::testing::TestPage page;
    // Every event answered at once with nothing to do at the door, so that the controllers' command
    // queues do not limit the events.
    page.reply({200, R"({"metodo":"comando","nRele":0,"releTempo":0,"texto":"","txttempo":0})"});
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, endChildren);
    MosquittoBroker broker;
    brokerPid = broker.pid();
    fs::create_directories(dir / "VelmarSrv");
    std::ofstream(dir / "VelmarSrv/config.ini")
        << "[CONFIG]\nCOMANDO_TECLADO=" << page.url() << "\nUSAR_PROXY=0\n[MQTT]\nURL=" << broker.url()
        << "\nPREFIXO=" << kPrefix << "\n";
    Subscriber sub(broker.port(), kPrefix + "/eventos/#");
    Program program(dir, dir / "velmarsrv.log");
    programPid = program.pid();
    const auto simulator = program.waitForLog("Simulador em http://127.0.0.1:", 60s);
    if (!simulator || !program.waitForLog("MQTT conectado", 30s)) {
        std::fprintf(stderr, "the program did not start or connect:\n%s\n", program.log().c_str());
        return 1;
    }
    const int sim = std::atoi(simulator->c_str());
    constexpr int kControllers = 8;
    for (int i = 0; i < kControllers; ++i)
        post(sim, "/sim/controllers", {{"serial", serialOf(i)}});
    if (!program.waitForLog(serialOf(kControllers - 1), 30s)) {
        std::fprintf(stderr, "the controllers were not announced:\n%s\n", program.log().c_str());
        return 1;
    }
    const std::string eventos = kPrefix + "/eventos/";
    Keypad keypad(sim, serialOf(0));

    // Latency: one event at a time.
    constexpr int kWarmUp = 20, kEvents = 500;
    std::vector<double> latencies, answered;
    for (int i = 0; i < kWarmUp + kEvents; ++i) {
        const std::size_t before = sub.count();
        keypad.type(std::to_string(1000 + i));
        const auto start = Clock::now();
        keypad.type("#");
        const auto posted = Clock::now();
        if (!waitFor([&] { return sub.count() > before; }, 10s)) {
            std::fprintf(stderr, "event %d never arrived\n%s\n", i, program.log().c_str());
            return 1;
        }
        const auto got = sub.messagesFrom(before);
        if (json::parse(got.front().payload, nullptr, false).value("texto", "") != std::to_string(1000 + i)) {
            std::fprintf(stderr, "event %d arrived as %s\n", i, got.front().payload.c_str());
            return 1;
        }
        if (i >= kWarmUp) {
            latencies.push_back(millis(got.front().at - start));
            answered.push_back(millis(posted - start));
        }
    }
    const double median = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99);
    std::printf(
        "keypad '#' -> subscriber: median %.2f ms, p99 %.2f ms, max %.2f ms of %d events (goals < 2, < 10);"
        " of which the simulator's answer to the request typing '#': median %.2f ms, p99 %.2f ms\n",
        median, p99, percentile(latencies, 1.0), kEvents, percentile(answered, 0.5),
        percentile(answered, 0.99));

    // Throughput: every controller typed on at once, by a thread each. A controller queues at most 64
    // reports (what does not fit is lost, as with the real one), so each thread keeps at most two
    // requests of 24 keys (12 codes) on its controller that have not all come back as events.
    constexpr int kRequests = 100, kCodes = 12;
    constexpr std::size_t kTotal = std::size_t{kControllers} * kRequests * kCodes;
    std::string codes;
    for (int c = 0; c < kCodes; ++c)
        codes += std::to_string(c % 10) + "#";
    std::vector<std::atomic<std::size_t>> arrived(kControllers);
    std::atomic<bool> failed{false}, over{false};
    std::size_t seen = sub.count();
    const auto start = Clock::now();
    std::vector<std::thread> typists;
    for (int i = 0; i < kControllers; ++i)
        typists.emplace_back([&, i] {
            try {
                Keypad typist(sim, serialOf(i));
                for (int r = 0; r < kRequests && !over; ++r) {
                    while (arrived[i] + 2 * kCodes < std::size_t(r + 1) * kCodes && !over)
                        std::this_thread::sleep_for(1ms);
                    typist.type(codes);
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                failed = true;
            }
        });
    std::size_t total = 0;
    Clock::time_point last = start;
    const bool all = waitFor(
        [&] {
            for (const auto& m : sub.messagesFrom(seen)) {
                ++seen;
                ++total;
                last = m.at;
                const std::string serial = m.topic.substr(eventos.size());
                for (int i = 0; i < kControllers; ++i)
                    if (serial == serialOf(i))
                        ++arrived[i];
            }
            return failed || total >= kTotal;
        },
        120s);
    over = true;
    for (auto& t : typists)
        t.join();
    if (failed || !all) {
        std::fprintf(stderr, "%zu of %zu events arrived\n", total, kTotal);
        return 1;
    }
    const double perSecond =
        static_cast<double>(kTotal) / std::chrono::duration<double>(last - start).count();
    std::printf(
        "%zu events from %d controllers through the outbox and the broker: %.0f events/s (goal >= 2000)\n",
        kTotal, kControllers, perSecond);
    std::printf("BENCH mqtt median_ms=%.2f p99_ms=%.2f events_per_s=%.0f\n", median, p99, perSecond);
    return 0;
}
