// The running program under the attacks a client on the same network can make on its HTTP listener:
// slow and idle connections, oversized and encoded bodies, pipelining, both address families, a
// taken port, and a stop with connections left open.
#include "ProgramProcess.h"
#include "base/TextEncoding.h"
#include "records/SqliteDatabase.h"
#include "records/TdmCache.h"
#include "testing/RawConnection.h"
#include "testing/ScriptedServer.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using velmar::testing::ProgramProcess;
using velmar::testing::RawConnection;
using velmar::testing::RawResponse;

namespace {

const std::string kNotFound = R"({"resultado":"NUMERO DE SERIE NAO ENCONTRADO"})";

// The largest memory the program has held so far, in KiB; 0 when unknown.
long peakMemoryKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// A listening socket of the test's own on one family, on a port of the kernel's choosing, that the
// program is then told to use.
class PortHolder {
public:
    explicit PortHolder(bool v6) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        int rc = -1;
        if (v6) {
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_any;
            rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            if (rc == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
                port_ = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            if (rc == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
                port_ = ntohs(a.sin_port);
        }
        held_ = rc == 0 && port_ > 0 && ::listen(fd_, 4) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool held() const { return held_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = -1;
    bool held_ = false;
};

struct Hostile : ::testing::Test {
    velmar::testing::TempFolder dir{"hostile"};
    velmar::testing::TestPage page;
    int port = -1; // the ports the program reports it took
    int simPort = -1;
    std::unique_ptr<ProgramProcess> program;

    void SetUp() override {
        // The test's own connections and the program's (which inherits the limit).
        ASSERT_TRUE(velmar::testing::raiseFileLimit(4096)) << "cannot raise the open-file limit to 4096";
        std::filesystem::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nCOMANDO_TECLADO=" << page.url()
            << "\nUSAR_PROXY=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\n";
    }
    void TearDown() override {
        if (!program)
            return;
        program->signal(SIGTERM);
        EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
    }
    // configPort: the HTTP port is config.ini's PORTA_TCP (which may be taken), not one of the
    // program's choosing.
    void start(bool configPort = false) {
        std::vector<std::string> args{"--headless", "--simulate", "--sim-port", "0", "--data-dir", dir.str()};
        if (!configPort)
            args.insert(args.end(), {"--http-port", "0"});
        program = std::make_unique<ProgramProcess>(args);
        ASSERT_TRUE(program->waitForOutput("Simulador em", 30s)) << program->output() << program->errors();
        simPort = program->simulatorPort();
        ASSERT_GT(simPort, 0) << program->output() << program->errors();
        if (configPort)
            return;
        port = program->httpPort();
        ASSERT_GT(port, 0) << program->output() << program->errors();
    }
    RawConnection connect(const std::string& host = "127.0.0.1") {
        RawConnection c(host, port);
        EXPECT_TRUE(c.connected()) << host;
        return c;
    }
    // One command on a fresh connection, the way a door client sends it.
    RawResponse probe(std::chrono::milliseconds timeout = 5s) {
        RawConnection c = connect();
        if (!c.send(velmar::testing::postRequest("/metodos/comando", "numeroSerie=x")))
            return {};
        return c.readResponse(timeout).value_or(RawResponse{});
    }
};

TEST_F(Hostile, SlowAndIdleConnectionsLeaveRoomForOtherClients) {
    // One address holds them all here: its own cap must not be what refuses them.
    std::ofstream(dir / "VelmarSrv/config.ini", std::ios::app) << "MAX_CONEXOES_CLIENTE=2000\n";
    start();
    struct Case {
        const char* name;
        int connections;
        bool dribble; // sends one header byte at a time; otherwise an answered request, then idle
    };
    for (const Case& c :
         {Case{"200 dribbling headers", 200, true}, Case{"1000 idle keep-alive", 1000, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<RawConnection> held;
        for (int i = 0; i < c.connections; ++i) {
            held.push_back(connect());
            ASSERT_TRUE(held.back().connected()) << i;
        }
        std::atomic<bool> done{false};
        std::thread dribbler;
        if (c.dribble) {
            dribbler = std::thread([&] {
                const std::string header = "POST /metodos/comando HTTP/1.1\r\nHost: slow\r\nX-Slow: ";
                for (std::size_t i = 0; !done; ++i) {
                    for (auto& h : held)
                        h.send(std::string(1, i < header.size() ? header[i] : 'a'));
                    std::this_thread::sleep_for(100ms);
                }
            });
        } else {
            for (auto& h : held)
                ASSERT_TRUE(h.send(velmar::testing::postRequest("/metodos/comando", "numeroSerie=x")));
            for (auto& h : held) {
                const auto r = h.readResponse(30s);
                ASSERT_TRUE(r.has_value()) << "a kept-alive client got no answer";
            }
        }
        for (int i = 0; i < 20; ++i) {
            const RawResponse r = probe();
            EXPECT_EQ(r.status, 200) << "probe " << i << " was not answered";
            EXPECT_EQ(r.body, kNotFound);
        }
        done = true;
        if (dribbler.joinable())
            dribbler.join();
    }
}

TEST_F(Hostile, OneClientAddressCannotTakeEveryConnection) {
    std::ofstream(dir / "VelmarSrv/config.ini", std::ios::app) << "MAX_CONEXOES_CLIENTE=20\n";
    start();
    std::vector<RawConnection> held;
    for (int i = 0; i < 20; ++i) {
        held.push_back(connect());
        ASSERT_TRUE(held.back().connected()) << i;
    }
    RawConnection extra = connect();
    EXPECT_TRUE(extra.closedByPeer(10s)) << "a 21st connection from the same address was kept";
    EXPECT_TRUE(program->waitForOutput("limite de 20 conexoes abertas de 127.0.0.1", 10s))
        << program->output();
    RawConnection other("127.0.0.1", port, "127.0.0.2");
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.send(velmar::testing::postRequest("/metodos/comando", "numeroSerie=x")));
    const auto r = other.readResponse(10s);
    ASSERT_TRUE(r.has_value()) << "another client was locked out";
    EXPECT_EQ(r->body, kNotFound);
}

TEST_F(Hostile, AFloodOfCallsThatWaitLeavesTheOtherRequestsServed) {
    // A page that takes every connection and never answers: each URL check waits for its time-out.
    velmar::testing::ScriptedServer hanging([](int fd, const std::atomic<bool>& stopping) {
        velmar::testing::ScriptedServer::readRequestHeader(fd, stopping);
        while (!stopping)
            std::this_thread::sleep_for(20ms);
    });
    start();
    velmar::testing::TestClient sim("127.0.0.1", simPort);
    const auto plugged = sim.Post("/sim/readers", R"({"serial":"LEITOR01"})", "application/json");
    ASSERT_TRUE(plugged && plugged->status == 201) << (plugged ? plugged->body : plugged.error());
    ASSERT_TRUE(program->waitForOutput("sensor Plugado idSensor: LEITOR01", 10s)) << program->output();

    // Enrolments with no finger placed (each waits seconds, one at a time) and URL checks of the page
    // that hangs: far more than may wait.
    struct Flood {
        std::string path, body;
        int calls;
    };
    const Flood floods[] = {
        {"/metodos/cadastraDigital", "nsLeitor=LEITOR01&usuarioID=9&idxDedo=1", 40},
        {"/metodos/configuraLinkProcessamento",
         "link=http%3A%2F%2F127.0.0.1%3A" + std::to_string(hanging.port()) + "%2Fp", 30},
    };
    std::vector<RawConnection> flood;
    std::vector<std::string> kinds;
    for (const Flood& f : floods)
        for (int i = 0; i < f.calls; ++i) {
            flood.push_back(connect());
            ASSERT_TRUE(flood.back().send(velmar::testing::postRequest(f.path, f.body)));
            kinds.push_back(f.path);
        }
    std::mutex answersMutex;
    std::vector<std::string> answers; // guarded by answersMutex
    std::vector<std::thread> readers;
    for (auto& c : flood)
        readers.emplace_back([&c, &answers, &answersMutex] {
            const auto r = c.readResponse(120s);
            std::lock_guard lock(answersMutex);
            answers.push_back(r ? r->body : std::string("<no answer>"));
        });
    ASSERT_TRUE(program->waitForOutput("(leitor de digitais) atingido", 30s)) << program->output();
    ASSERT_TRUE(program->waitForOutput("(pagina remota) atingido", 30s)) << program->output();
    // Every thread the other requests need is free while the flood waits.
    for (int i = 0; i < 10; ++i) {
        RawConnection c = connect();
        ASSERT_TRUE(c.send(
            velmar::testing::postRequest("/metodos/buscaIni", "secao=CONFIG&identificador=USAR_PROXY")));
        const auto r = c.readResponse(5s);
        ASSERT_TRUE(r.has_value()) << "probe " << i << " was not answered";
        EXPECT_EQ(r->body, R"({"resultado":"0"})");
    }
    // The calls beyond the bound got their operation's failure word at once.
    EXPECT_TRUE(velmar::testing::waitUntil(
        [&] {
            std::lock_guard lock(answersMutex);
            return std::count(answers.begin(), answers.end(), R"({"resultado":"ERRO DESCONHECIDO"})") > 0;
        },
        30s));
    // The calls still waiting are not waited for: the program is killed, which ends their connections.
    program->signal(SIGKILL);
    program->waitForExit(20s);
    program.reset();
    for (auto& t : readers)
        t.join();
    for (const auto& a : answers)
        EXPECT_TRUE(a == "<no answer>" || a == R"({"resultado":"TIME OUT"})" ||
                    a == R"({"resultado":"ERRO DESCONHECIDO"})" || a == R"({"resultado":"URL INVALIDA"})")
            << a;
}

TEST_F(Hostile, ALargeWebFileAskedForByClientsThatDoNotReadIsNotHeldInMemory) {
    // A 50 MB stylesheet in the program's web folder, gone again after the test.
    const std::filesystem::path file = std::filesystem::path(VELMARSRV_PATH).parent_path() / "web/css" /
                                       ("grande-" + std::to_string(::getpid()) + ".css");
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove(p); }
    } remove{file};
    {
        std::ofstream out(file, std::ios::binary);
        const std::string line(1023, 'a');
        for (int i = 0; i < 50 * 1024; ++i)
            out << line << '\n';
        ASSERT_TRUE(out.good());
    }
    start();
    const long before = peakMemoryKiB(program->pid());
    const std::string path = "/css/" + file.filename().string();
    std::vector<RawConnection> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(connect());
        ASSERT_TRUE(clients.back().send(velmar::testing::getRequest(path)));
    }
    // Every one has its answer started, then reads no more.
    for (auto& c : clients)
        ASSERT_TRUE(c.awaitBytes(1024, 30s)) << "no answer began";
    const long during = peakMemoryKiB(program->pid());
    EXPECT_LT(during - before, 100 * 1024)
        << "peak memory grew from " << before << " KiB to " << during << " KiB";
    // HEAD gives the length and reads nothing; a whole GET still gets the whole file.
    RawConnection head = connect();
    ASSERT_TRUE(head.send("HEAD " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(head.closedByPeer(10s));
    const std::string raw = head.readRaw(1s);
    EXPECT_NE(raw.find("Content-Length: " + std::to_string(50 * 1024 * 1024)), std::string::npos) << raw;
    EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << "HEAD carried a body";
    clients.clear();
    RawConnection whole = connect();
    ASSERT_TRUE(whole.send(velmar::testing::getRequest(path)));
    const auto r = whole.readResponse(60s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body.size(), 50u * 1024 * 1024);
    EXPECT_FALSE(r->header("ETag").empty());
    EXPECT_FALSE(r->header("Last-Modified").empty());
}

TEST_F(Hostile, BodiesAreLimitedWhateverTheirFramingAndEncoding) {
    start();
    const std::size_t mib = 1024 * 1024;
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::string form = "numeroSerie=x&texto=";
    const Case cases[] = {
        {"8.2 KB form",
         velmar::testing::postRequest("/metodos/comando", form + std::string(8400 - form.size(), 'a')), 200},
        {"900 KB form", velmar::testing::postRequest("/metodos/comando", form + std::string(900 * 1024, 'a')),
         200},
        {"1 MiB + 1", velmar::testing::postRequest("/metodos/comando", std::string(mib + 1, 'a')), 413},
        {"gzip body",
         velmar::testing::postRequest("/metodos/comando", "numeroSerie=x", "Content-Encoding: gzip\r\n"),
         415},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn = connect();
        ASSERT_TRUE(conn.send(c.request) || c.status == 413);
        const auto r = conn.readResponse(30s);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r->body, kNotFound);
        }
    }
}

TEST_F(Hostile, AChunkedFloodIsRefusedWithoutBeingRead) {
    start();
    const long before = peakMemoryKiB(program->pid());
    RawConnection c = connect();
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
        if (!c.send("POST /metodos/comando HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return;
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
        while (sent < 200u * 1024 * 1024 && c.send(chunk))
            sent += 0x10000;
    });
    const auto r = c.readResponse(60s);
    sender.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 413);
    EXPECT_LT(sent.load(), 64u * 1024 * 1024) << "the program read far more than its limit";
    const long after = peakMemoryKiB(program->pid());
    EXPECT_LT(after - before, 64 * 1024)
        << "peak memory grew from " << before << " KiB to " << after << " KiB";
    EXPECT_EQ(probe().status, 200);
}

TEST_F(Hostile, PipelinedRequestsGetEveryAnswerInOrder) {
    start();
    RawConnection c = connect();
    ASSERT_TRUE(c.send(velmar::testing::postRequest("/metodos/comando", "numeroSerie=x") +
                       velmar::testing::getRequest("/metodos/comando/") + velmar::testing::getRequest("/")));
    const auto first = c.readResponse(10s);
    const auto second = c.readResponse(10s);
    const auto third = c.readResponse(10s);
    ASSERT_TRUE(first && second && third) << "an answer is missing";
    EXPECT_EQ(first->body, kNotFound);
    EXPECT_EQ(second->status, 302);
    EXPECT_EQ(third->status, 200);
    EXPECT_NE(third->body.find("VelmarSrv"), std::string::npos) << third->body;
}

TEST_F(Hostile, BothAddressFamiliesAnswer) {
    start();
    for (const std::string host : {"127.0.0.1", "::1"}) {
        RawConnection c(host, port);
        ASSERT_TRUE(c.connected()) << host << " refused";
        ASSERT_TRUE(c.send(velmar::testing::postRequest("/metodos/comando", "numeroSerie=x")));
        const auto r = c.readResponse(10s);
        ASSERT_TRUE(r.has_value()) << host;
        EXPECT_EQ(r->body, kNotFound) << host;
    }
}

TEST_F(Hostile, APortTakenOnEitherFamilyIsReportedAndTheProgramGoesOn) {
    for (const bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6 taken" : "IPv4 taken");
        PortHolder holder(v6);
        ASSERT_TRUE(holder.held());
        port = holder.port();
        std::ofstream(dir / "VelmarSrv/config.ini") << "[CONFIG]\nPORTA_TCP=" << port << "\nUSAR_PROXY=0\n";
        start(true);
        EXPECT_TRUE(program->waitForOutput("porta " + std::to_string(port), 10s)) << program->output();
        EXPECT_NE(program->errors().find("PORTA EM USO!"), std::string::npos) << program->errors();
        velmar::testing::TestClient sim("127.0.0.1", simPort);
        const auto r = sim.Get("/sim/controllers");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->status, 200);
        program->signal(SIGTERM);
        EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
        program.reset();
    }
}

TEST_F(Hostile, StopDoesNotWaitForIdleKeepAliveClients) {
    start();
    std::vector<RawConnection> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(connect());
        ASSERT_TRUE(idle.back().send(velmar::testing::postRequest("/metodos/comando", "numeroSerie=x")));
    }
    for (auto& c : idle)
        ASSERT_TRUE(c.readResponse(30s).has_value());
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(60s), 0) << program->errors();
    program.reset();
    // The clients never close: the program closed them. That it does so at once rather than after the
    // keep-alive deadline is measured where the deadline can be set far apart from the load's noise
    // (HttpServerTest.StopClosesIdleConnectionsAtOnceAndFinishesRequestsInFlight, 60 s).
    for (auto& c : idle)
        EXPECT_TRUE(c.closedByPeer(10s));
}

} // namespace

namespace {

// n records in the program's event log, all on 01/02/2014, written in one transaction (the program
// makes the file first, as it would).
void gravaRegistros(const std::filesystem::path& pastaPrograma, int n) {
    { velmar::TdmCache criaArquivos(pastaPrograma.string()); }
    velmar::SqliteDatabase log((pastaPrograma / "logPLC.bin").string());
    log.exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(n) +
        ") INSERT INTO tbLog(ID, horario, usuarioID, nRele, releTempo, texto, textoTempo, metodo, nsPLC, "
        "nsLeitor) SELECT x, printf('2014-02-01 %02d:%02d:%02d.%03d', x / 3600000 % 24, x / 60000 % 60, "
        "x / 1000 % 60, x % 1000), 'usuário ' || x, 1, 3000, 'BEM \"VINDO\" ' || x, 4000, 'comando', "
        "'0000000000001234', '00000000000000000000000000000000000000000000000' || (x % 10) FROM n");
}

// The body of a chunked answer read to the close; nullopt when it is not complete.
std::optional<std::string> leAteOFim(RawConnection& c, std::string* cabecalho = nullptr) {
    if (!c.closedByPeer(120s))
        return std::nullopt;
    const std::string raw = c.readRaw(1s);
    const auto fim = raw.find("\r\n\r\n");
    if (fim == std::string::npos)
        return std::nullopt;
    if (cabecalho)
        *cabecalho = raw.substr(0, fim);
    return velmar::testing::dechunk(std::string_view(raw).substr(fim + 4));
}

} // namespace

TEST_F(Hostile, ALogQueryIsSentAsItIsReadAndQueriesBeyondTheBoundAreRefusedAtOnce) {
    // Some tens of megabytes of answer: far more than the sockets of a client that does not read hold.
    constexpr int kRegistros = 40000;
    gravaRegistros(dir / "VelmarSrv", kRegistros);
    std::ofstream(dir / "VelmarSrv/config.ini", std::ios::app) << "MAX_CONSULTAS_LOG=2\n";
    start();
    const std::string inteiro = velmar::TdmCache((dir / "VelmarSrv").string())
                                    .obtemLog(std::chrono::local_days{std::chrono::year{2014} / 2 / 1},
                                              std::chrono::local_days{std::chrono::year{2014} / 2 / 2});
    ASSERT_EQ(nlohmann::json::parse(inteiro).size(), static_cast<std::size_t>(kRegistros));
    const std::string form = "numeroSerie=&dataIni=01022014&dataFim=01022014";
    const std::string rota = "/datasnap/rest/metodos/obtemLog//01022014/01022014";

    // Two clients take their answers' first bytes, then read no more: both queries stay in progress.
    std::vector<RawConnection> parados;
    for (int i = 0; i < 2; ++i) {
        parados.push_back(connect());
        int pequeno = 4096;
        ::setsockopt(parados.back().fd(), SOL_SOCKET, SO_RCVBUF, &pequeno, sizeof pequeno);
        ASSERT_TRUE(parados.back().send(velmar::testing::postRequest("/metodos/obtemLog", form)));
        ASSERT_TRUE(parados.back().awaitBytes(1024, 30s)) << "no answer began";
    }
    // A third is refused at once, the way that route answers a failure, and the log says why.
    RawConnection terceira = connect();
    ASSERT_TRUE(terceira.send(velmar::testing::getRequest(rota)));
    const auto r = terceira.readResponse(5s);
    ASSERT_TRUE(r.has_value()) << "a query beyond the bound is not answered at once";
    EXPECT_EQ(r->body, R"({"result":["ERRO DESCONHECIDO"]})");
    RawConnection quarta = connect();
    ASSERT_TRUE(quarta.send(velmar::testing::postRequest("/metodos/obtemLog", form)));
    const auto r4 = quarta.readResponse(5s);
    ASSERT_TRUE(r4.has_value());
    EXPECT_EQ(r4->body, R"({"resultado":"ERRO DESCONHECIDO"})");
    EXPECT_TRUE(
        program->waitForOutput("Consulta do log de eventos recusada: 2 consultas ja em andamento", 10s));

    // A client that leaves frees its query's place: a whole answer, read to its end, is the old one
    // byte for byte, in chunks, by REST and by DataSnap.
    parados.pop_back();
    std::optional<std::string> rest;
    std::string cabecalho;
    ASSERT_TRUE(velmar::testing::waitUntil(
        [&] {
            RawConnection c = connect();
            c.send(velmar::testing::postRequest("/metodos/obtemLog", form, "Connection: close\r\n"));
            rest = leAteOFim(c, &cabecalho);
            return rest.has_value();
        },
        60s))
        << "the place of a client that left was not freed";
    EXPECT_NE(cabecalho.find("Transfer-Encoding: chunked"), std::string::npos) << cabecalho;
    EXPECT_TRUE(*rest == velmar::text::utf8ToLatin1("{\"resultado\":\"" + inteiro + "\"}"))
        << "the REST answer differs (" << rest->size() << " bytes)";
    RawConnection ds = connect();
    ASSERT_TRUE(ds.send(velmar::testing::getRequest(rota, "Connection: close\r\n")));
    const auto datasnap = leAteOFim(ds);
    ASSERT_TRUE(datasnap.has_value());
    const std::string esperado =
        nlohmann::ordered_json{{"result", nlohmann::ordered_json::array({inteiro})}}.dump();
    EXPECT_TRUE(*datasnap == esperado) << "the DataSnap answer differs (" << datasnap->size() << " bytes)";
}
