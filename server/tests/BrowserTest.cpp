// A real browser on the server-function page: headless Chromium driven over its DevTools protocol
// (the pipe form: JSON messages ended by NUL on file descriptors 3 and 4), against the program in
// simulation mode. Without Chromium the test fails and says how to install it.
#include "Browser.h"
#include "ServiceHostFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using velmar::testing::Browser;
using velmar::testing::findChromium;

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
