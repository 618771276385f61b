#include "app/HttpService.h"
#include "app/SingleInstance.h"
#include "base/HeadlessMainLoop.h"
#include "base/VelmarOperations.h"
#include "coordination/UrlCheck.h"
#include "testing/LogRecorder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "ui/HeadlessWindowView.h"
#include "ui/TfrmPrincipal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace velmar;
using namespace std::chrono_literals;

TEST(VerificaURL, AnswersOnly200And302WithoutFollowingRedirects) {
    velmar::testing::TestPage page;
    page.reply([](const velmar::testing::RecordedRequest& req) {
        if (req.path == "/ok")
            return velmar::testing::ScriptedReply{200, "ok"};
        if (req.path == "/moved")
            return velmar::testing::ScriptedReply{302, "", 0, "/missing"};
        if (req.path == "/perm")
            return velmar::testing::ScriptedReply{301, "", 0, "/ok"};
        if (req.path == "/fail")
            return velmar::testing::ScriptedReply{500, ""};
        return velmar::testing::ScriptedReply{404, ""};
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(page.port());
    struct Case {
        std::string url;
        bool answers;
    };
    for (const Case& c : {Case{base + "/ok", true}, Case{base + "/moved", true}, Case{base + "/perm", false},
                          Case{base + "/missing", false}, Case{base + "/fail", false},
                          Case{"http://127.0.0.1:1/x", false}, Case{"not an url", false}, Case{"", false}})
        EXPECT_EQ(verificaURL(c.url), c.answers) << c.url;
    // The check's own headers, and no redirect followed: one request per address above.
    const auto seen = page.requests();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].path, "/moved");
}

namespace {
class NoOperations : public VelmarOperations {
public:
    std::string comando(const std::string&, int, int, const std::string&, int) override { return "OK"; }
    std::string msgPadrao(const std::string&, const std::string&) override { return "OK"; }
    std::string pegaLog(const std::string&, const std::string&, const std::string&) override { return "[]"; }
    std::string atualizaLstOffline(const std::string&, const std::string&, const std::string&, int, int,
                                   const std::string&, int) override {
        return "OK";
    }
    std::string cadastraDigital(const std::string&, const std::string&, const std::string&, int) override {
        return "OK";
    }
    std::string excluiDigital(const std::string&, int) override { return "OK"; }
    std::string excluiTodasDigitais(const std::string&) override { return "OK"; }
    std::string cadastraTemplateDigital(const std::string&) override { return "OK"; }
    std::string buscaIni(const std::string&, const std::string&) override { return ""; }
    std::string atualizaIni(const std::string&, const std::string&, const std::string&) override {
        return "OK";
    }
    std::string atualizaLinkProcessamento(const std::string&) override { return "OK"; }
};

class BalloonView : public HeadlessWindowView {
public:
    std::vector<std::pair<std::string, std::string>> balloons;
    void balloon(const std::string& title, const std::string& text) override {
        balloons.emplace_back(title, text);
    }
};
} // namespace

TEST(HttpService, PortThatIsNoNumberOrTakenShowsTheBalloonAndStaysInactive) {
    HeadlessMainLoop loop;
    BalloonView view;
    TfrmPrincipal janela(loop, view);
    NoOperations ops;
    velmar::testing::LogRecorder log;
    HttpService servico(ops, janela);
    for (const char* porta : {"abc", "80a", "70000", "0", ""}) {
        view.balloons.clear();
        EXPECT_FALSE(servico.iniciaServidor(porta, view)) << porta;
        ASSERT_EQ(view.balloons.size(), 1u);
        EXPECT_EQ(view.balloons[0].first, "PORTA EM USO!");
        EXPECT_EQ(view.balloons[0].second,
                  std::string("a porta ") + porta + " já está em uso por outro programa!");
        EXPECT_FALSE(servico.ativo());
    }

    HttpListener holder([](const WebRequest&) { return WebReply{}; });
    std::string error;
    ASSERT_TRUE(holder.start(0, error)) << error;
    const std::string taken = std::to_string(holder.port());
    view.balloons.clear();
    EXPECT_FALSE(servico.iniciaServidor(taken, view));
    ASSERT_EQ(view.balloons.size(), 1u);
    EXPECT_TRUE(log.contains("nao foi possivel abrir 0.0.0.0 porta " + taken))
        << "the reason reaches the log";

    // the operator frees the port and starts again: the same port text now works
    holder.stop();
    EXPECT_TRUE(servico.iniciaServidor(taken, view));
    EXPECT_TRUE(servico.ativo());
    EXPECT_EQ(std::to_string(servico.porta()), taken);
    servico.paraServidor();
    EXPECT_FALSE(servico.ativo());
}

TEST(HttpService, PararServidorEndsEveryDataSnapSession) {
    HeadlessMainLoop loop;
    BalloonView view;
    TfrmPrincipal janela(loop, view);
    NoOperations ops;
    velmar::testing::LogRecorder log;
    HttpService servico(ops, janela);
    const std::string porta = std::to_string(velmar::testing::refusedPort());
    ASSERT_TRUE(servico.iniciaServidor(porta, view));

    const auto session = [&](const std::string& id) {
        velmar::testing::TestClient c("127.0.0.1", servico.porta());
        velmar::testing::TestClient::Headers h;
        if (!id.empty())
            h.emplace_back("Pragma", "dssession=" + id);
        const auto r = c.Get("/datasnap/rest/DSAdmin/GetPlatformName", h);
        const std::string pragma = r ? r->header("Pragma") : std::string();
        const auto start = pragma.find("dssession=");
        return start == std::string::npos ? std::string()
                                          : pragma.substr(start + 10, pragma.find(',') - start - 10);
    };
    const std::string id = session("");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(session(id), id);

    servico.paraServidor();
    ASSERT_TRUE(servico.iniciaServidor(porta, view));
    const std::string after = session(id);
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, id) << "the session did not outlive the listener";
    servico.paraServidor();
}

TEST(SingleInstance, SecondInstanceOfAFolderIsToldApartAndReachesTheFirst) {
    const fs::path dir = fs::temp_directory_path() / ("velmar-instance-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string folder = dir.string() + "/";
    std::atomic<int> shows{0};
    {
        SingleInstance first(folder);
        ASSERT_TRUE(first.isFirst());
        first.listen([&] { ++shows; });
        SingleInstance second(folder);
        EXPECT_FALSE(second.isFirst());
        EXPECT_TRUE(second.toldRunningInstance());
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (shows == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(shows.load(), 1);

        const fs::path other = dir / "other";
        fs::create_directories(other);
        SingleInstance elsewhere(other.string() + "/");
        EXPECT_TRUE(elsewhere.isFirst()) << "another data folder runs its own instance";
    }
    SingleInstance again(folder);
    EXPECT_TRUE(again.isFirst()) << "the lock goes with the instance";
    fs::remove_all(dir);
}
