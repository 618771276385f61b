// The DataSnap endpoint and the web folder of the running program, as a script client and a
// browser without script see them.
#include "ServiceHostFixture.h"

#include "testing/RawConnection.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

struct ServiceHost : velmar::testing::ServiceHostFixture {
    std::string sessionOf(const velmar::testing::TestResult& r) {
        const std::string pragma = r ? r->header("Pragma") : std::string();
        const auto start = pragma.find("dssession=");
        return start == std::string::npos ? std::string()
                                          : pragma.substr(start + 10, pragma.find(',') - start - 10);
    }
};

const std::string kA = "0000000000001234";

} // namespace

TEST_F(ServiceHost, ScriptClientCallsComandoWithASession) {
    start();
    plug(kA);
    velmar::testing::TestClient client("127.0.0.1", port);
    const auto first = client.Get("/datasnap/rest/metodos/comando/" + kA + "/0/0/PELO%20SCRIPT/0");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->header("Content-Type"), "application/json");
    EXPECT_EQ(first->body, R"({"result":["OK"]})");
    EXPECT_TRUE(waitForDisplay(kA, "PELO SCRIPT")) << display(kA);

    const std::string id = sessionOf(first);
    ASSERT_EQ(id.size(), 32u);
    const auto second =
        client.Get("/datasnap/rest/metodos/comando/9999/0/0/x/0", {{"Pragma", "dssession=" + id}});
    EXPECT_EQ(sessionOf(second), id);
    EXPECT_EQ(second->body, R"({"result":["NUMERO DE SERIE NAO ENCONTRADO"]})");

    // The page lists the controller; the generated proxy is there; the template is not served.
    const auto page = client.Get("/");
    EXPECT_NE(page->body.find("<option value=\"" + kA + "\">" + kA + "</option>"), std::string::npos);
    const auto proxy = client.Get("/js/serverfunctions.js");
    EXPECT_EQ(proxy->status, 200);
    EXPECT_NE(proxy->body.find("function metodos(connectionInfo)"), std::string::npos);
    EXPECT_EQ(client.Get("/Templates/ServerFunctionInvoker.html")->status, 302);
}

// Every file below a folder, relative to it, but the passing side files of a database write.
std::set<std::string> fileList(const std::filesystem::path& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (name.find("-journal") == std::string::npos && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos)
            files.insert(name);
    }
    return files;
}

TEST_F(ServiceHost, SpellingsOfTheProxyNameWriteNoFile) {
    start();
    velmar::testing::TestClient client("127.0.0.1", port);
    const auto canonical = client.Get("/js/serverfunctions.js");
    ASSERT_TRUE(canonical) << canonical.error();
    ASSERT_EQ(canonical->status, 200);
    // The build tree's web folder is shared with tests running beside this one: only files that bear
    // the proxy's name in any spelling (or its temporary name) are this test's business there.
    const std::filesystem::path web = std::filesystem::path(VELMARSRV_PATH).parent_path() / "web";
    const auto proxyFiles = [&web] {
        std::set<std::string> named;
        for (const std::string& f : fileList(web)) {
            std::string lower = std::filesystem::path(f).filename().string();
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (lower.find("serverfunctions.js") != std::string::npos)
                named.insert(f);
        }
        return named;
    };
    const auto webBefore = proxyFiles();
    ASSERT_TRUE(webBefore.contains("js/serverfunctions.js"));
    const auto dataBefore = fileList(dir);
    // Each request flips the case of another set of the name's letters, in one of the folders.
    const std::string name = "serverfunctions.js";
    const char* folders[] = {"/js/", "/", "/css/"};
    for (unsigned i = 1; i <= 300; ++i) {
        std::string spelled = name;
        for (std::size_t k = 0; k < spelled.size(); ++k)
            if ((i >> (k % 9)) & 1u)
                spelled[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(spelled[k])));
        const std::string path = folders[i % 3] + spelled;
        const auto r = client.Get(path);
        ASSERT_TRUE(r) << path << ": " << r.error();
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(r->body, canonical->body) << path;
    }
    EXPECT_EQ(proxyFiles(), webBefore);
    EXPECT_EQ(fileList(dir), dataBefore);
}

TEST_F(ServiceHost, ClientNotOnTheListGetsAcessoNegado) {
    start({"127.0.0.2"});
    // From 127.0.0.1, which the list does not name.
    velmar::testing::TestClient client("127.0.0.1", port);
    const auto refused = client.Get("/datasnap/rest/metodos/comando/1/0/0/x/0");
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, R"({"error":"Acesso negado"})");
    EXPECT_EQ(refused->header("Pragma"), "");
    EXPECT_EQ(program->output().find("Acesso negado"), std::string::npos) << "nothing is logged";

    // The listed address gets in.
    velmar::testing::RawConnection listed("127.0.0.1", port, "127.0.0.2");
    ASSERT_TRUE(listed.connected());
    listed.send(
        "GET /datasnap/rest/DSAdmin/GetPlatformName HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto ok = listed.readResponse(20s);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_NE(ok->header("Pragma").find("dssession="), std::string::npos);
}

TEST_F(ServiceHost, AnUnreadableClientListRefusesEveryoneUntilItCanBeRead) {
    listaIlegivel = true;
    start();
    const auto comando = [&](const std::string& source) {
        velmar::testing::RawConnection c("127.0.0.1", port, source);
        c.send("POST /metodos/comando HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        const auto r = c.readResponse(20s);
        return r ? r->status : -1;
    };
    velmar::testing::TestClient client("127.0.0.1", port);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(comando(""), 403);
        const auto datasnap = client.Get("/datasnap/rest/metodos/comando/1/0/0/x/0");
        ASSERT_TRUE(datasnap) << datasnap.error();
        EXPECT_EQ(datasnap->status, 403);
    }
    ASSERT_TRUE(program->waitForOutput("lstClientes.txt nao pode ser lido", 10s)) << program->output();

    // Repaired: the clients it names get in again (each refusal has the file read again), others do not.
    // Swapped in whole: a re-read between a remove and a write would find no file or an empty one,
    // which both mean everyone, and nothing would be refused (and read again) after that.
    std::ofstream(dir / "lstClientes.novo") << "127.0.0.1\r\n";
    ASSERT_EQ(::renameat2(AT_FDCWD, (dir / "lstClientes.novo").c_str(), AT_FDCWD,
                          (dir / "lstClientes.txt").c_str(), RENAME_EXCHANGE),
              0)
        << std::strerror(errno);
    std::filesystem::remove_all(dir / "lstClientes.novo");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while ((status = comando("")) == 403 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(comando("127.0.0.2"), 403);
    ASSERT_TRUE(program->waitForOutput("lstClientes.txt lido de novo: 1 cliente(s)", 10s));
    const std::string& out = program->output();
    std::size_t vezes = 0;
    for (auto at = out.find("nao pode ser lido"); at != std::string::npos;
         at = out.find("nao pode ser lido", at + 1))
        ++vezes;
    EXPECT_EQ(vezes, 1u) << "logged once, not once per refused client";
}

TEST_F(ServiceHost, TheHostHeaderComesBackAsTextOnThePage) {
    start();
    velmar::testing::RawConnection c("127.0.0.1", port);
    ASSERT_TRUE(c.connected());
    c.send("GET / HTTP/1.1\r\nHost: \"><script>alert(1)</script>\r\nConnection: close\r\n\r\n");
    const auto page = c.readResponse(20s);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(page->body.find("&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}
