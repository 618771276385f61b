/*
 * Exercises startup pieces against real sockets and folders: verificaURL against a scripted local
 * page, HttpService start failures and restarts, DataSnap sessions across a restart, and
 * SingleInstance locking per data folder. The helpers in the anonymous namespace set up the
 * conditions under test. NoOperations answers every operation with a fixed text, and BalloonView
 * keeps each balloon instead of showing it. NoFreeDescriptors uses up the process's descriptors so
 * that a socket cannot be opened. Each HttpService test builds its loop, view, parts, operations
 * and log recorder before the service, and every started service is stopped again.
 */
#include "ProgramParts.h"
#include "app/HttpService.h"
#include "app/SingleInstance.h"
#include "base/HeadlessMainLoop.h"
#include "base/VelmarOperations.h"
#include "coordination/UrlCheck.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "ui/HeadlessWindowView.h"
#include "ui/TfrmPrincipal.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velmar;
using namespace std::chrono_literals;

TEST(VerificaURL, AnswersOnly200And302WithoutFollowingRedirects) {
    velmar::testing::TestPage page;
    // The page answers /ok with 200, /moved with 302 to /missing, /perm with 301 to /ok, /fail
    // with 500 and anything else with 404.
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
    // Only the 200 and the 302 count as answering. The last three addresses (port 1, a malformed
    // text and an empty text) never reach the page.
    for (const Case& c : {Case{base + "/ok", true}, Case{base + "/moved", true}, Case{base + "/perm", false},
                          Case{base + "/missing", false}, Case{base + "/fail", false},
                          Case{"http://127.0.0.1:1/x", false}, Case{"not an url", false}, Case{"", false}})
        EXPECT_EQ(verificaURL(c.url), c.answers) << c.url;
    // The check's own headers, and no redirect followed: one request per address above.
    const auto seen = page.requests();
    // Five page addresses give five requests. A followed redirect would add /missing after /moved
    // and /ok after /perm, for seven.
    ASSERT_EQ(seen.size(), 5u);
    // The second request is /moved itself, in loop order, with no request to /missing slipped in
    // before it.
    EXPECT_EQ(seen[1].path, "/moved");
}

namespace {
// Lets HttpService be built without real operations: each change answers "OK", pegaLog answers an
// empty JSON list, and buscaIni answers an empty text.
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

// Keeps every balloon as a title and text pair in call order, so a test can count the balloons per
// attempt and compare their texts.
class BalloonView : public HeadlessWindowView {
public:
    std::vector<std::pair<std::string, std::string>> balloons;
    void balloon(const std::string& title, const std::string& text) override {
        balloons.emplace_back(title, text);
    }
};

// Lines of the log holding text anywhere.
std::size_t linesWith(velmar::testing::LogRecorder& log, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : log.lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// Lowers the open-file limit and fills every descriptor below it while it lives, so the next socket
// fails with "Too many open files".
class NoFreeDescriptors {
public:
    // The lowest free descriptor is probed, the soft limit is set to sixteen above it, and then
    // every descriptor below that limit is opened and held.
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        // If the probe gets descriptor 5, the soft limit becomes 21.
        low.rlim_cur = static_cast<rlim_t>(::open("/dev/null", O_RDONLY)) + 16;
        ::close(static_cast<int>(low.rlim_cur - 16));
        ok_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        // Runs only when the limit was lowered. With the probe at 5, this holds descriptors 5 to
        // 20 and stops at the first failed open, which leaves errno set.
        for (int fd; ok_ && (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
            held_.push_back(fd);
    }
    // Each held descriptor is closed before the saved limit comes back, so later sockets open as
    // before.
    ~NoFreeDescriptors() {
        for (const int fd : held_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // Reads errno exactly as the filling loop left it, so it must be called before anything else
    // can set errno.
    bool ok() const { return ok_ && errno == EMFILE; }

private:
    rlimit saved_{};
    bool ok_ = false;
    std::vector<int> held_;
};
} // namespace

TEST(HttpService, EachStartFailureShowsItsOwnBalloonLogsItsReasonOnceAndStaysInactive) {
    HeadlessMainLoop loop;
    BalloonView view;
    velmar::testing::ProgramParts partes(loop, view);
    NoOperations ops;
    velmar::testing::LogRecorder log;
    HttpService servico(ops, partes.janela, partes.usb);
    // Letters, trailing letters, a number above 65535, zero and an empty text are each refused.
    // Without the third argument, "0" counts as invalid.
    for (const char* porta : {"abc", "80a", "70000", "0", ""}) {
        SCOPED_TRACE(porta);
        // Cleared per case, so the single balloon and single log line belong to this attempt.
        view.balloons.clear();
        log.clear();
        EXPECT_FALSE(servico.iniciaServidor(porta, view));
        ASSERT_EQ(view.balloons.size(), 1u);
        EXPECT_EQ(view.balloons[0].first, "PORTA INVÁLIDA!");
        EXPECT_EQ(view.balloons[0].second,
                  std::string("a porta ") + porta + " não é um número de porta (1 a 65535)!");
        EXPECT_EQ(linesWith(log, std::string("'") + porta + "' is not a valid port"), 1u);
        EXPECT_FALSE(servico.ativo());
    }

    // Taken on either family: the port really is in use.
    for (const char* familia : {"0.0.0.0", "::"}) {
        SCOPED_TRACE(familia);
        // The holder binds port 0, so the system picks a free port. On "::" it is IPv6 only, so a
        // port taken on one family alone is still reported as in use.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor holder(io);
        holder.open(familia[0] == ':' ? boost::asio::ip::tcp::v6() : boost::asio::ip::tcp::v4());
        if (familia[0] == ':')
            holder.set_option(boost::asio::ip::v6_only(true));
        holder.bind({boost::asio::ip::make_address(familia), 0});
        holder.listen();
        const std::string taken = std::to_string(holder.local_endpoint().port());
        view.balloons.clear();
        log.clear();
        EXPECT_FALSE(servico.iniciaServidor(taken, view));
        ASSERT_EQ(view.balloons.size(), 1u);
        EXPECT_EQ(view.balloons[0].first, "PORTA EM USO!");
        EXPECT_EQ(view.balloons[0].second, "a porta " + taken + " já está em uso por outro programa!");
        // The log line for the taken port appears exactly once.
        EXPECT_EQ(linesWith(log, "porta " + taken + ":"), 1u) << "the reason reaches the log once";
        EXPECT_FALSE(servico.ativo());

        // the operator frees the port and starts again: the same port text now works
        holder.close();
        // The same text works once the port is free, so the earlier failure left nothing behind.
        EXPECT_TRUE(servico.iniciaServidor(taken, view));
        EXPECT_TRUE(servico.ativo());
        EXPECT_EQ(std::to_string(servico.porta()), taken);
        // Stopped before the next family, so that family's holder gets its own port.
        servico.paraServidor();
        EXPECT_FALSE(servico.ativo());
    }

    // Any other failure is no taken port: its own reason, in the balloon and once in the log. "0" asks
    // for any free port, so only the descriptors can be missing.
    const std::string livre = "0";
    view.balloons.clear();
    log.clear();
    {
        // Scoped, so the descriptors are back before the retry below.
        NoFreeDescriptors exhausted;
        ASSERT_TRUE(exhausted.ok());
        // The third argument lets "0" through as a request for any free port, so only the missing
        // descriptors can make this start fail.
        EXPECT_FALSE(servico.iniciaServidor(livre, view, true));
    }
    ASSERT_EQ(view.balloons.size(), 1u);
    EXPECT_EQ(view.balloons[0].first, "SERVIDOR HTTP NÃO INICIADO!");
    EXPECT_TRUE(view.balloons[0].second.starts_with("a porta " + livre + " não pôde ser aberta: "))
        << view.balloons[0].second;
    EXPECT_NE(view.balloons[0].second.find(std::strerror(EMFILE)), std::string::npos)
        << view.balloons[0].second;
    EXPECT_EQ(linesWith(log, std::strerror(EMFILE)), 1u);
    EXPECT_FALSE(servico.ativo());
    // Runs after the block above has ended, so descriptors are free again and the same start
    // succeeds.
    EXPECT_TRUE(servico.iniciaServidor(livre, view, true)) << "the next start, with descriptors free, works";
    EXPECT_GT(servico.porta(), 0);
    EXPECT_EQ(linesWith(log, "Servidor HTTP ativo na porta " + std::to_string(servico.porta())), 1u)
        << "the log names the port taken";
    servico.paraServidor();
}

TEST(HttpService, PararServidorEndsEveryDataSnapSession) {
    HeadlessMainLoop loop;
    BalloonView view;
    velmar::testing::ProgramParts partes(loop, view);
    NoOperations ops;
    velmar::testing::LogRecorder log;
    HttpService servico(ops, partes.janela, partes.usb);
    ASSERT_TRUE(servico.iniciaServidor("0", view, true));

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
    // Without an id, the server issues a new session.
    const std::string id = session("");
    ASSERT_FALSE(id.empty());
    // A known id comes back unchanged.
    EXPECT_EQ(session(id), id);

    servico.paraServidor();
    ASSERT_TRUE(servico.iniciaServidor("0", view, true));
    const std::string after = session(id);
    EXPECT_FALSE(after.empty());
    // After a stop and start, the old id is answered with a fresh one.
    EXPECT_NE(after, id) << "the session did not outlive the listener";
    servico.paraServidor();
}

TEST(SingleInstance, SecondInstanceOfAFolderIsToldApartAndReachesTheFirst) {
    const velmar::testing::TempFolder tmp("instance");
    const fs::path& dir = tmp.path();
    const std::string folder = dir.string() + "/";
    std::atomic<int> shows{0};
    {
        SingleInstance first(folder);
        ASSERT_TRUE(first.isFirst());
        // Counts each "show yourself" call. The count is atomic and polled below, up to five
        // seconds in 5 ms steps.
        first.listen([&] { ++shows; });
        SingleInstance second(folder);
        EXPECT_FALSE(second.isFirst());
        EXPECT_TRUE(second.toldRunningInstance());
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (shows == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        // The second instance reached the first exactly once.
        EXPECT_EQ(shows.load(), 1);

        const fs::path other = dir / "other";
        fs::create_directories(other);
        // A subfolder of the same folder is a separate data folder, with its own lock.
        SingleInstance elsewhere(other.string() + "/");
        EXPECT_TRUE(elsewhere.isFirst()) << "another data folder runs its own instance";
    }
    // All three instances are gone by now, so their locks are released.
    SingleInstance again(folder);
    EXPECT_TRUE(again.isFirst()) << "the lock goes with the instance";
}
