// HTTPS end to end: the program with its TLS listener, a client pinning the fingerprint it logs, the
// self-signed pair it makes, an operator's pair replaced under SIGHUP, a key file others may read, the
// plain listener left closed, and the keys and the allowed-client list on the TLS way in.
#include "ProgramProcess.h"
#include "testing/RawConnection.h"
#include "testing/TempFolder.h"
#include "testing/TestPki.h"
#include "testing/TlsProbe.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmar::testing::fingerprintOf;
using velmar::testing::ProgramProcess;
using velmar::testing::TlsProbe;

namespace {

// The one request most tests reuse: a form POST to buscaIni for CONFIG/USAR_PROXY. start() always
// writes USAR_PROXY=0, so an answer holding "0" shows the route read this test's own config.
const std::string kBuscaIni =
    velmar::testing::postRequest("/metodos/buscaIni", "secao=CONFIG&identificador=USAR_PROXY");

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    // Reads the whole file through stream iterators. A file that cannot be opened gives an empty
    // string rather than an exception.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; its standard output.
std::string run(const std::string& command) {
    std::string out;
    // popen in read mode captures only standard output. Callers add 2>&1 so that error text also
    // lands in the returned string and shows in a failing comparison.
    FILE* pipe = ::popen(command.c_str(), "r");
    // If the shell cannot be started, the result is empty, and that fails any comparison with an
    // expected body.
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    // Reads in chunks of up to 4096 bytes until fread gives 0. The last, partial chunk is appended
    // by its count n, not by the buffer size. The exit status from pclose is not looked at.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Members initialise in declaration order, so tmp exists before dir takes its path. dir is the
// data directory given to the program, and folder is its VelmarSrv subfolder, where config.ini and
// the program's own pair live. The operator's pair is written into dir itself. httpsPort stays -1
// until start() waits for the TLS listener.
struct HttpsEndToEnd : ::testing::Test {
    velmar::testing::TempFolder tmp{"https-e2e"};
    fs::path dir = tmp.path();
    fs::path folder = dir / "VelmarSrv";
    std::unique_ptr<ProgramProcess> program;
    int httpsPort = -1;

    // start() writes config.ini into folder, and an ofstream does not create missing directories.
    void SetUp() override { fs::create_directories(folder); }
    // Stops any program a failed assertion left running. This is harmless after a test's own
    // stop(), because stop() returns early once program is null.
    void TearDown() override { stop(); }

    // config lines go below [CONFIG]; the TLS listener on any free port, the plain one on httpPort.
    void start(const std::string& config = {}, int httpPort = 0, bool waitForHttps = true) {
        // The file is rewritten on every start, with the caller's lines appended under the same
        // [CONFIG] section after USAR_PROXY=0.
        std::ofstream(folder / "config.ini") << "[CONFIG]\nUSAR_PROXY=0\n" << config;
        // Port 0 for the TLS listener and the simulator leaves the choice to the system. The plain
        // port is 0 unless the caller names one, as the SOMENTE_HTTPS test does.
        program = std::make_unique<ProgramProcess>(
            std::vector<std::string>{"--headless", "--simulate", "--http-port", std::to_string(httpPort),
                                     "--https-port", "0", "--sim-port", "0", "--data-dir", dir.string()});
        // The simulator line is taken as the sign that start-up got far enough. On a timeout, the
        // program's output and errors go into the failure message.
        ASSERT_TRUE(program->waitForOutput("Simulador em", 30s)) << program->output() << program->errors();
        // Passed as false where the TLS listener is expected not to start; httpsPort then stays
        // -1.
        if (waitForHttps) {
            httpsPort = program->waitForPort("Servidor HTTPS ativo na porta ", 30s);
            ASSERT_GT(httpsPort, 0) << program->output() << program->errors();
        }
    }
    void stop() {
        if (!program)
            return;
        // A SIGTERM, followed by an exit code of 0 within 20 s, is what counts as an orderly
        // shutdown here.
        program->signal(SIGTERM);
        EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
        // Resetting makes a later stop() a no-op and lets start() create a fresh process.
        program.reset();
    }
    // The fingerprint the log gave with the listener's start (the last one logged).
    std::string loggedFingerprint() const {
        const std::string& out = program->output();
        const std::string label = "; certificado ";
        // rfind takes the last listener line in this process's output. The search for "SHA-256 "
        // starts from there, so an earlier fingerprint is never picked up.
        const auto line = out.rfind("Servidor HTTPS ativo na porta ");
        const auto at = out.find("SHA-256 ", line);
        // The check comes after both finds. That is harmless, because find starting at npos also
        // returns npos.
        if (line == std::string::npos || at == std::string::npos)
            return {};
        // The offset 8 is the length of "SHA-256 ". For "...SHA-256 X\n", the result is "X".
        // Without a newline, the unsigned length wraps and substr takes the rest of the output.
        return out.substr(at + 8, out.find('\n', at) - at - 8);
    }
    // Removes the old files before writing new ones. It then sets the key's mode with chmod, which
    // the umask does not affect, so the key ends up exactly at keyMode (0644 in the refusal test).
    void installPair(const velmar::testing::KeyAndCertificate& pair, mode_t keyMode = 0600) {
        fs::remove(dir / "servidor.crt");
        fs::remove(dir / "servidor.key");
        std::ofstream(dir / "servidor.crt") << pair.certificatePem;
        std::ofstream(dir / "servidor.key") << pair.keyPem;
        ::chmod((dir / "servidor.key").c_str(), keyMode);
    }
    // Absolute paths to the files installPair writes. The trailing newline lets callers append
    // more lines, such as SOMENTE_HTTPS=1.
    std::string operatorPairConfig() const {
        return "CERTIFICADO_HTTPS=" + (dir / "servidor.crt").string() +
               "\nCHAVE_HTTPS=" + (dir / "servidor.key").string() + "\n";
    }
};

TEST_F(HttpsEndToEnd, ASelfSignedPairIsMadeOnceAndAPinningClientReachesEveryWayIn) {
    start();
    ASSERT_TRUE(program->waitForOutput("HTTPS: certificado autoassinado criado em", 10s))
        << program->output();
    struct stat st {};
    ASSERT_EQ(::stat((folder / "https.key").c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps permission, setuid, setgid and sticky,
    // so anything other than exactly 0600 fails.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string fingerprint = loggedFingerprint();
    // The fingerprint in the log must match the one computed from the certificate actually written
    // to the folder.
    ASSERT_EQ(fingerprint, fingerprintOf(readText(folder / "https.crt"))) << program->output();

    // The probe connects to the port parsed from the log, and the next check pins the certificate
    // it was shown against the logged fingerprint.
    TlsProbe client("127.0.0.1", httpsPort);
    ASSERT_TRUE(client.connected()) << client.error();
    ASSERT_EQ(client.fingerprint(), fingerprint) << "the pinned certificate is not the one shown";
    // The REST routes, the DataSnap endpoint, the server-function page and the web folder, on one
    // kept-alive connection.
    const auto rest = client.exchange(kBuscaIni);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 200);
    EXPECT_EQ(rest->body, "{\"resultado\":\"0\"}");
    const auto datasnap =
        client.exchange(velmar::testing::getRequest("/datasnap/rest/metodos/buscaIni/CONFIG/USAR_PROXY"));
    ASSERT_TRUE(datasnap);
    EXPECT_EQ(datasnap->status, 200);
    EXPECT_EQ(datasnap->body, "{\"result\":[\"0\"]}");
    EXPECT_NE(datasnap->header("Pragma").find("dssession="), std::string::npos);
    const auto page = client.exchange(velmar::testing::getRequest("/ServerFunctionInvoker"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("serverfunctions.js"), std::string::npos);
    const auto proxy = client.exchange(velmar::testing::getRequest("/js/serverfunctions.js"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->status, 200);
    // The event-log query (its answers go a page at a time; the TLS server's own test covers the chunks).
    const auto log = client.exchange(
        velmar::testing::postRequest("/metodos/obtemLog", "dataIni=01012000&dataFim=01012100"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->status, 200);
    // The log comes back as a JSON array held inside the resultado string, so only its outer shape
    // is checked.
    EXPECT_TRUE(log->body.starts_with("{\"resultado\":\"[") && log->body.ends_with("]\"}")) << log->body;

    // A standard client that trusts the file checks the name too.
    const std::string curl =
        run("curl -sS --max-time 20 --cacert " + (folder / "https.crt").string() +
            " -d secao=CONFIG -d identificador=USAR_PROXY https://localhost:" + std::to_string(httpsPort) +
            "/metodos/buscaIni 2>&1");
    // An exact match: any curl error text, redirected into the output, makes it fail.
    EXPECT_EQ(curl, "{\"resultado\":\"0\"}");

    // The plain listener answers beside it.
    velmar::testing::RawConnection plain("127.0.0.1", program->httpPort());
    ASSERT_TRUE(plain.send(kBuscaIni));
    const auto plainAnswer = plain.readResponse(20s);
    ASSERT_TRUE(plainAnswer);
    EXPECT_EQ(plainAnswer->status, 200);

    // The next start uses the same pair.
    stop();
    // A new process on the same folder. The check that follows requires the same fingerprint and
    // no creation line, so the pair on disk was reused.
    start();
    EXPECT_EQ(loggedFingerprint(), fingerprint);
    EXPECT_EQ(program->output().find("autoassinado criado"), std::string::npos);
}

TEST_F(HttpsEndToEnd, SighupSwapsTheOperatorsPairForNewConnectionsOnly) {
    velmar::testing::TestPki pki;
    // Two separate pairs for the same names, so only their fingerprints tell them apart after the
    // reload.
    const auto first = pki.issue("DNS:localhost,IP:127.0.0.1");
    const auto second = pki.issue("DNS:localhost,IP:127.0.0.1");
    installPair(first);
    start(operatorPairConfig());
    ASSERT_EQ(loggedFingerprint(), fingerprintOf(first.certificatePem));
    EXPECT_FALSE(fs::exists(folder / "https.key")) << "no pair of its own when the operator gave one";

    // Opened and used before the reload so its survival can be checked afterwards.
    TlsProbe kept("127.0.0.1", httpsPort);
    ASSERT_TRUE(kept.connected()) << kept.error();
    ASSERT_TRUE(kept.exchange(kBuscaIni));

    // The files are replaced before the signal, so the reload reads the second pair.
    installPair(second);
    program->signal(SIGHUP);
    ASSERT_TRUE(program->waitForOutput(
        "HTTPS: certificado recarregado, SHA-256 " + fingerprintOf(second.certificatePem), 20s))
        << program->output();
    TlsProbe fresh("127.0.0.1", httpsPort);
    ASSERT_TRUE(fresh.connected()) << fresh.error();
    EXPECT_EQ(fresh.fingerprint(), fingerprintOf(second.certificatePem));
    const auto still = kept.exchange(kBuscaIni);
    ASSERT_TRUE(still) << "the kept-alive connection did not survive the reload";
    EXPECT_EQ(still->status, 200);
    // The handshake on this connection took place before the reload, so it still shows the first
    // certificate.
    EXPECT_EQ(kept.fingerprint(), fingerprintOf(first.certificatePem));

    // A pair that does not match keeps the one in use.
    installPair({first.certificatePem, second.keyPem});
    program->signal(SIGHUP);
    ASSERT_TRUE(program->waitForOutput("HTTPS: certificado nao recarregado", 20s)) << program->output();
    EXPECT_NE(program->output().find("nao corresponde ao certificado"), std::string::npos)
        << program->output();
    TlsProbe after("127.0.0.1", httpsPort);
    ASSERT_TRUE(after.connected()) << after.error();
    EXPECT_EQ(after.fingerprint(), fingerprintOf(second.certificatePem));
}

TEST_F(HttpsEndToEnd, AKeyOthersMayReadIsRefusedAndThePlainDoorStaysOpenDespiteSomenteHttps) {
    velmar::testing::TestPki pki;
    // A key readable by group and others (0644). waitForHttps is false because the TLS listener is
    // expected to refuse it, leaving httpsPort at -1.
    installPair(pki.issue("DNS:localhost"), 0644);
    start(operatorPairConfig() + "SOMENTE_HTTPS=1\n", 0, false);
    const int port = program->httpPort();
    ASSERT_GT(port, 0) << program->output();
    ASSERT_TRUE(program->waitForOutput("HTTPS nao iniciado: ", 10s)) << program->output();
    EXPECT_NE(program->output().find("legivel por outros usuarios (modo 0644)"), std::string::npos)
        << program->output();
    // With no TLS listener, SOMENTE_HTTPS=1 is set aside so that the plain door still answers.
    EXPECT_TRUE(program->waitForOutput("SOMENTE_HTTPS=1 ignorado", 10s)) << program->output();
    velmar::testing::RawConnection plain("127.0.0.1", port);
    ASSERT_TRUE(plain.send(kBuscaIni));
    const auto answer = plain.readResponse(20s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // SIGHUP with nothing to reload neither ends the program nor starts anything.
    program->signal(SIGHUP);
    EXPECT_TRUE(program->waitForOutput("HTTPS desligado: nenhum certificado a recarregar", 20s))
        << program->output();
}

// A port free a moment ago, for a listener that must not open it.
int freePort() {
    // Binding to port 0 on loopback lets the system pick a port, and getsockname reads back which
    // one. After close, another process could take it before the program starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        // The caller asserts a positive port, so -1 stops the test.
        return -1;
    }
    ::close(fd);
    // sin_port is in network byte order.
    return ntohs(a.sin_port);
}

TEST_F(HttpsEndToEnd, SomenteHttpsLeavesThePlainPortClosed) {
    const int plainPort = freePort();
    ASSERT_GT(plainPort, 0);
    // The plain port is named explicitly, so the test knows which port must stay closed.
    start("SOMENTE_HTTPS=1\n", plainPort);
    ASSERT_TRUE(program->waitForOutput("SOMENTE_HTTPS=1: servidor HTTP sem TLS nao iniciado", 10s))
        << program->output();
    EXPECT_EQ(program->output().find("Servidor HTTP ativo"), std::string::npos) << program->output();
    velmar::testing::RawConnection plain("127.0.0.1", plainPort);
    // A refused connection shows that nothing listens there.
    EXPECT_FALSE(plain.connected()) << "the plain port is open";
    TlsProbe client("127.0.0.1", httpsPort);
    ASSERT_TRUE(client.connected()) << client.error();
    const auto answer = client.exchange(kBuscaIni);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpsEndToEnd, KeysAndTheAllowedClientListGuardTheTlsWayIn) {
    std::ofstream(dir / "lstClientes.txt") << "127.0.0.2\r\n";
    start();
    // A second run on the same data dir adds a key and prints it. It must exit with 0 before its
    // output is read.
    ProgramProcess add({"--data-dir", dir.string(), "--add-key", "portao"});
    ASSERT_EQ(add.waitForExit(30s), 0) << add.errors();
    std::string key = add.output();
    // Drops the trailing newline so the key fits inside the header line.
    if (!key.empty() && key.back() == '\n')
        key.pop_back();
    const std::string bearer = "Authorization: Bearer " + key + "\r\n";
    // Each call opens a new TLS connection from the given source address. -1 for no connection or
    // no answer keeps these failures apart from any HTTP status.
    const auto status = [&](const std::string& source, const std::string& request) {
        TlsProbe c("127.0.0.1", httpsPort, {}, source);
        if (!c.connected())
            return -1;
        const auto r = c.exchange(request);
        return r ? r->status : -1;
    };
    // The key file is looked at again within a tenth of a second.
    ASSERT_TRUE(velmar::testing::waitUntil([&] { return status("127.0.0.2", kBuscaIni) == 401; }, 20s));
    EXPECT_EQ(status("127.0.0.2", velmar::testing::postRequest(
                                      "/metodos/buscaIni", "secao=CONFIG&identificador=USAR_PROXY", bearer)),
              200);
    EXPECT_EQ(status("127.0.0.2", velmar::testing::getRequest(
                                      "/datasnap/rest/metodos/buscaIni/CONFIG/USAR_PROXY", bearer)),
              200);
    // The DataSnap route needs the key too.
    EXPECT_EQ(
        status("127.0.0.2", velmar::testing::getRequest("/datasnap/rest/metodos/buscaIni/CONFIG/USAR_PROXY")),
        401);
    // An address off the list is refused first, key or not.
    EXPECT_EQ(status("127.0.0.1", velmar::testing::postRequest(
                                      "/metodos/buscaIni", "secao=CONFIG&identificador=USAR_PROXY", bearer)),
              403);
}

} // namespace
