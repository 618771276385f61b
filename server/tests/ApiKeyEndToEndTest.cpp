// API keys end to end: the running program, keys made and revoked from the command line beside it, the
// REST routes and the DataSnap endpoint called as integrators would.
#include "ProgramProcess.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmar::testing::ProgramProcess;

namespace {

// Each test gets its own temporary data folder with a config file, and a program started headless
// in simulation with both ports at 0; TearDown sends SIGTERM and expects exit status 0.
struct ApiKeyEndToEnd : ::testing::Test {
    velmar::testing::TempFolder tmp{"apikey-e2e"};
    fs::path dir = tmp.path();
    std::unique_ptr<ProgramProcess> program;
    int port = -1;

    void SetUp() override {
        fs::create_directories(dir / "VelmarSrv");
        // Sets USAR_PROXY to 0, which the buscaIni calls below read back as "0".
        std::ofstream(dir / "VelmarSrv/config.ini") << "[CONFIG]\nUSAR_PROXY=0\n";
        program = std::make_unique<ProgramProcess>(std::vector<std::string>{
            "--headless", "--simulate", "--http-port", "0", "--sim-port", "0", "--data-dir", dir.string()});
        port = program->httpPort();
        // A failure here skips the test body, but gtest still calls TearDown, so the program is
        // stopped.
        ASSERT_GT(port, 0) << program->output() << program->errors();
    }
    void TearDown() override {
        program->signal(SIGTERM);
        EXPECT_EQ(program->waitForExit(20s), 0) << program->errors();
    }

    // Runs an administration command; its standard output, or fails the test.
    std::string admin(const std::vector<std::string>& args, int expectedStatus = 0) {
        // A second process on the same data folder, so its key and audit commands act on the files
        // the running program reads.
        std::vector<std::string> all{"--data-dir", dir.string()};
        all.insert(all.end(), args.begin(), args.end());
        ProgramProcess command(all);
        // The output is returned even when the status is wrong, so the caller's checks still run.
        EXPECT_EQ(command.waitForExit(30s), expectedStatus) << command.errors();
        return command.output();
    }
    std::string addKey(const std::string& name) {
        std::string key = admin({"--add-key", name});
        // Only one trailing newline is dropped from the printed key.
        if (!key.empty() && key.back() == '\n')
            key.pop_back();
        return key;
    }

    velmar::testing::TestResult rest(const std::string& authorization) {
        velmar::testing::TestClient c("127.0.0.1", port);
        velmar::testing::TestClient::Headers headers;
        // An empty authorization sends no header at all, rather than an empty one.
        if (!authorization.empty())
            headers.emplace_back("Authorization", authorization);
        return c.send("POST", "/metodos/buscaIni", "secao=CONFIG&identificador=USAR_PROXY",
                      "application/x-www-form-urlencoded", headers);
    }
    velmar::testing::TestResult datasnap(const std::string& authorization) {
        velmar::testing::TestClient c("127.0.0.1", port);
        velmar::testing::TestClient::Headers headers;
        if (!authorization.empty())
            headers.emplace_back("Authorization", authorization);
        // The DataSnap form puts the section and identifier in the path rather than in a body.
        return c.Get("/datasnap/rest/metodos/buscaIni/CONFIG/USAR_PROXY", headers);
    }
    static std::string basic(const std::string& user, const std::string& password) {
        const std::string pair = user + ":" + password;
        // EVP_EncodeBlock writes 4 characters for every 3 bytes, rounded up, plus a NUL. For "u:k"
        // that is 4 characters in a buffer of 5; the resize then drops the NUL, since n excludes
        // it.
        std::string out(4 * ((pair.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(pair.data()),
                                      static_cast<int>(pair.size()));
        out.resize(static_cast<std::size_t>(n));
        return "Basic " + out;
    }
};

} // namespace

TEST_F(ApiKeyEndToEnd, KeysMadeAndRevokedBesideTheRunningProgramGuardEveryCall) {
    // No key file: the plain routes answer as they always did.
    auto open = rest("");
    ASSERT_TRUE(open) << open.error();
    EXPECT_EQ(open->status, 200);
    EXPECT_EQ(open->body, "{\"resultado\":\"0\"}");

    const std::string portao = addKey("portao");
    const std::string catraca = addKey("catraca");
    ASSERT_GE(portao.size(), 22u) << "at least 128 bits";
    const std::string listed = admin({"--list-keys"});
    EXPECT_NE(listed.find("portao\t20"), std::string::npos) << listed;
    EXPECT_NE(listed.find("catraca\t20"), std::string::npos) << listed;
    // The listing shows names but never the key itself.
    EXPECT_EQ(listed.find(portao), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "VelmarSrv/chaves.txt").c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits, so the file must be exactly owner read
    // and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::ifstream in(dir / "VelmarSrv/chaves.txt");
    const std::string stored(std::istreambuf_iterator<char>(in), {});
    // The key file must not hold the key as plain text.
    EXPECT_EQ(stored.find(portao), std::string::npos);

    // The program looks at the key file again within a tenth of a second.
    ASSERT_TRUE(velmar::testing::waitUntil([&] {
        auto r = rest("");
        return r && r->status == 401;
    }));
    // Without a key and with a wrong one: 401 and the challenge.
    for (const std::string& authorization : {std::string(), "Bearer " + portao + "x"}) {
        auto refused = rest(authorization);
        ASSERT_TRUE(refused) << refused.error();
        EXPECT_EQ(refused->status, 401) << authorization;
        EXPECT_EQ(refused->headers.get("WWW-Authenticate"), "Bearer realm=\"VelmarSrv\"");
    }
    EXPECT_TRUE(program->waitForOutput("Chave de acesso ausente de 127.0.0.1", 10s)) << program->output();

    auto right = rest("Bearer " + portao);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 200);
    EXPECT_EQ(right->body, "{\"resultado\":\"0\"}");

    // DataSnap: Bearer or the Basic password; the user name is not read.
    for (const std::string& authorization : {"Bearer " + catraca, basic("qualquer", catraca)}) {
        auto ds = datasnap(authorization);
        ASSERT_TRUE(ds) << ds.error();
        EXPECT_EQ(ds->status, 200) << authorization;
        EXPECT_EQ(ds->body, "{\"result\":[\"0\"]}");
    }
    auto dsRefused = datasnap(basic("qualquer", "errada"));
    ASSERT_TRUE(dsRefused);
    EXPECT_EQ(dsRefused->status, 401);

    // Revoked while running: that key stops at once, the other goes on.
    admin({"--revoke-key", "portao"});
    EXPECT_TRUE(velmar::testing::waitUntil([&] {
        auto revoked = rest("Bearer " + portao);
        return revoked && revoked->status == 401;
    }));
    auto other = rest("Bearer " + catraca);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);

    // Refusals on the command line: a taken name, an unknown key.
    admin({"--add-key", "catraca"}, 1);
    admin({"--revoke-key", "portao"}, 1);
    EXPECT_EQ(program->output().find(catraca), std::string::npos) << "a key never reaches the log";
}

TEST_F(ApiKeyEndToEnd, ChangingCallsLandInTheAuditTrailWithTheKeyNameAndNeverThePassword) {
    const std::string portao = addKey("portao");
    const std::string senha = "NovaSenhaForte-31";
    // The calls below need the program to have loaded the key file first.
    ASSERT_TRUE(velmar::testing::waitUntil([&] {
        auto r = rest("");
        return r && r->status == 401;
    }));
    {
        velmar::testing::TestClient c("127.0.0.1", port);
        // The new password travels in the valor field, which the audit must mask.
        auto res =
            c.send("POST", "/metodos/atualizaIni", "secao=PROTECAO&identificador=SENHA_CONFIG&valor=" + senha,
                   "application/x-www-form-urlencoded", {{"Authorization", "Bearer " + portao}});
        ASSERT_TRUE(res) << res.error();
        EXPECT_EQ(res->status, 200);
    }
    auto ds = velmar::testing::TestClient("127.0.0.1", port)
                  .Get("/datasnap/rest/metodos/textoPadrao/999/BEM%20VINDO",
                       {{"Authorization", basic("u", portao)}});
    ASSERT_TRUE(ds) << ds.error();
    EXPECT_EQ(ds->status, 200);
    // This call must add no audit entry, which is why exactly two entries are expected.
    EXPECT_EQ(rest("Bearer " + portao)->status, 200); // buscaIni: a query, not an entry

    // The trail is on disk before the answer: read at once from another process.
    const std::string lines = admin({"--audit"});
    std::vector<nlohmann::json> entries;
    std::size_t pos = 0;
    // Each output line is one JSON object, in the order the calls were made.
    while (pos < lines.size()) {
        const std::size_t end = lines.find('\n', pos);
        entries.push_back(nlohmann::json::parse(lines.substr(pos, end - pos)));
        pos = end + 1;
    }
    ASSERT_EQ(entries.size(), 2u) << lines;
    EXPECT_EQ(entries[0]["via"], "REST");
    EXPECT_EQ(entries[0]["operacao"], "atualizaIni");
    EXPECT_EQ(entries[0]["chave"], "portao");
    EXPECT_EQ(entries[0]["endereco"], "127.0.0.1");
    EXPECT_EQ(entries[0]["argumentos"]["valor"], "***");
    EXPECT_EQ(entries[1]["via"], "DataSnap");
    EXPECT_EQ(entries[1]["operacao"], "textoPadrao");
    EXPECT_EQ(entries[1]["argumentos"]["texto"], "BEM VINDO");
    EXPECT_EQ(lines.find(senha), std::string::npos);

    // Day filters, and a bad date refused.
    EXPECT_EQ(admin({"--audit", "--from", "2999-01-01"}), "");
    EXPECT_EQ(admin({"--audit", "--to", "2000-01-01"}), "");
    // A day that does not exist on the calendar makes the command end with status 1.
    admin({"--audit", "--from", "2026-02-30"}, 1);

    // Nowhere in the record files either.
    for (const char* file : {"VelmarSrv/logPLC.bin", "VelmarSrv/logPLC.bin-wal"}) {
        std::ifstream bytes(dir / file, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(bytes), {});
        EXPECT_EQ(text.find(senha), std::string::npos) << file;
    }
}
