// A real browser on the server-function page: headless Chromium driven over its DevTools protocol
// (the pipe form: JSON messages ended by NUL on file descriptors 3 and 4), against the program in
// simulation mode. Without Chromium the test fails and says how to install it.
#include "ServiceHostFixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

std::string findChromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t pos = 0;
        while (pos <= dirs.size()) {
            const std::size_t colon = std::min(dirs.find(':', pos), dirs.size());
            const fs::path candidate = fs::path(dirs.substr(pos, colon - pos)) / name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
            pos = colon + 1;
        }
    }
    return {};
}

// One headless browser with its own temporary profile, and its DevTools pipe.
class Browser {
public:
    // The browser's own messages go to log (they are many, and rarely about the page).
    Browser(const std::string& binary, const fs::path& profile, const fs::path& log) {
        int toBrowser[2], fromBrowser[2];
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::vector<std::string> args = {binary,
                                               "--headless",
                                               "--no-sandbox",
                                               "--disable-gpu",
                                               "--disable-dev-shm-usage",
                                               "--disable-background-networking",
                                               "--disable-component-update",
                                               "--disable-sync",
                                               "--disable-extensions",
                                               "--no-first-run",
                                               "--no-default-browser-check",
                                               "--user-data-dir=" + profile.string(),
                                               "--remote-debugging-pipe",
                                               "about:blank"};
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        out_ = toBrowser[1];
        in_ = fromBrowser[0];
    }
    ~Browser() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        ::close(out_);
        ::close(in_);
    }
    bool running() const { return pid_ > 0; }

    // Sends one command and waits for its answer; error filled when there is none.
    json call(const std::string& method, const json& params, const std::string& session = {},
              std::chrono::milliseconds timeout = 20s) {
        json message = {{"id", ++lastId_}, {"method", method}, {"params", params}};
        if (!session.empty())
            message["sessionId"] = session;
        const std::string text = message.dump() + std::string(1, '\0');
        if (::write(out_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return json{{"error", "cannot write to the browser"}};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto nul = pending_.find('\0');
            if (nul != std::string::npos) {
                const json answer = json::parse(pending_.substr(0, nul), nullptr, false);
                pending_.erase(0, nul + 1);
                if (answer.is_object() && answer.value("id", 0) == lastId_)
                    return answer;
                continue; // an event, or an answer to something else
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return json{{"error", "no answer to " + method}};
            pollfd p{in_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(in_, buffer, sizeof buffer);
            if (n <= 0)
                return json{{"error", "the browser closed its pipe"}};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int lastId_ = 0;
    std::string pending_;
};

struct BrowserTest : velmar::testing::ServiceHostFixture {};

} // namespace

TEST_F(BrowserTest, PageCallsComandoAndTheControllerShowsTheText) {
    const std::string chromium = findChromium();
    ASSERT_FALSE(chromium.empty())
        << "Chromium is not installed: run scripts/install-deps.sh (package chromium)";

    start();
    const std::string kA = "0000000000001234", kB = "0000000000005678";
    plug(kA);
    plug(kB);

    fs::create_directories(dir / "perfil");
    Browser browser(chromium, dir / "perfil", dir / "chromium.log");
    ASSERT_TRUE(browser.running()) << "cannot start " << chromium;

    const json target = browser.call("Target.createTarget", {{"url", "about:blank"}});
    ASSERT_TRUE(target.contains("result")) << target.dump();
    const json attached = browser.call("Target.attachToTarget",
                                       {{"targetId", target["result"]["targetId"]}, {"flatten", true}});
    ASSERT_TRUE(attached.contains("result")) << attached.dump();
    const std::string session = attached["result"]["sessionId"];

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const json navigated = browser.call("Page.navigate", {{"url", url}}, session);
    ASSERT_TRUE(navigated.contains("result")) << navigated.dump();

    const auto evaluate = [&](const std::string& expression) {
        const json r =
            browser.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
        return r.contains("result") && r["result"].contains("result")
                   ? r["result"]["result"].value("value", json())
                   : json();
    };
    const auto waitFor = [&](const std::string& expression, const json& expected) {
        json last;
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
            if ((last = evaluate(expression)) == expected)
                return std::string();
        return "still " + last.dump() + " for " + expression;
    };

    // The page with both controllers in the enumerator's order, and the proxy loaded.
    EXPECT_EQ(
        waitFor("document.readyState === 'complete' && typeof metodos === 'function' && "
                "Array.from(document.getElementById('numeroSerie').options).map(o => o.value).join(',')",
                kA + "," + kB),
        "");
    EXPECT_EQ(evaluate("document.querySelectorAll('#listaMetodos li').length"), 11);
    EXPECT_EQ(evaluate("document.body.innerHTML.indexOf('Metodos do servidor') >= 0"), true);

    // Pick the second controller, type a text and press the button, as a person would.
    evaluate("document.getElementById('numeroSerie').value = '" + kB +
             "';"
             "document.getElementById('texto').value = 'OLA DO NAVEGADOR';"
             "document.getElementById('textoTempo').value = '0';"
             "document.getElementById('btnComando').click(); true");
    EXPECT_EQ(waitFor("document.getElementById('resultado').textContent", "OK"), "");
    EXPECT_TRUE(waitForDisplay(kB, "OLA DO NAVEGADOR")) << display(kB);
    EXPECT_EQ(display(kA).find("OLA DO NAVEGADOR"), std::string::npos);
    // The page kept its session: a second call sends it back.
    EXPECT_EQ(
        evaluate("ServerFunctionExecutor.sessionId !== null && ServerFunctionExecutor.sessionId.length"), 32);
}
