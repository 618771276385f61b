// The web console in a real browser against the program in simulation mode, one run for the whole
// scenario: sign-in (wrong then right), a controller plugged, a relay pulsed and seen on the simulator
// and in the live log, a keypad code in the live log, today's events and their CSV, a finger enrolled
// with its prompts, a setting written to config.ini, the CSRF token refused when missing, a second
// session seeing the same live log, sign-out; screenshots at 1280x800 and 360x740 saved.
#include "Browser.h"
#include "ServiceHostFixture.h"
#include "testing/WaitUntil.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::Browser;
using velmar::testing::findChromium;

namespace {

const std::string kSenha = "senha-do-console";
const std::string kPlc = "0000000000001234";

std::string base64Decode(const std::string& in) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int value = 0, bits = -8;
    for (char c : in) {
        const auto pos = kAlphabet.find(c);
        if (pos == std::string::npos)
            break;
        value = (value << 6) + static_cast<int>(pos);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// One tab of the browser, in a browser context (its own cookies) of its own.
class Tab {
public:
    Tab(Browser& browser, bool ownContext) : browser_(browser) {
        json params = {{"url", "about:blank"}};
        if (ownContext) {
            const json context = browser.call("Target.createBrowserContext", json::object());
            if (context.contains("result"))
                params["browserContextId"] = context["result"]["browserContextId"];
        }
        const json target = browser.call("Target.createTarget", params);
        if (!target.contains("result"))
            return;
        const json attached = browser.call("Target.attachToTarget",
                                           {{"targetId", target["result"]["targetId"]}, {"flatten", true}});
        if (attached.contains("result"))
            session_ = attached["result"]["sessionId"];
    }
    bool ok() const { return !session_.empty(); }
    json call(const std::string& method, const json& params = json::object()) {
        return browser_.call(method, params, session_);
    }
    // The value of an expression (a promise is awaited).
    json eval(const std::string& expression) {
        const json r = call("Runtime.evaluate",
                            {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
        return r.contains("result") && r["result"].contains("result")
                   ? r["result"]["result"].value("value", json())
                   : json();
    }
    // Empty when the expression came to the expected value within the time; else what it was.
    std::string waitFor(const std::string& expression, const json& expected,
                        std::chrono::seconds limit = 20s) {
        json last;
        for (auto deadline = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
            if ((last = eval(expression)) == expected)
                return {};
        return "still " + last.dump() + " for " + expression;
    }
    static std::string byId(const std::string& testid) {
        return "document.querySelector('[data-testid=\"" + testid + "\"]')";
    }
    // Clicks a control as a person would reach it: it must be there and shown.
    std::string click(const std::string& testid) {
        const std::string el = byId(testid);
        if (auto e = waitFor("!!" + el + " && " + el + ".offsetParent !== null", true); !e.empty())
            return e;
        eval(el + ".click(); true");
        return {};
    }
    std::string type(const std::string& testid, const std::string& text) {
        const std::string el = byId(testid);
        if (auto e = waitFor("!!" + el, true); !e.empty())
            return e;
        eval(el + ".value = " + json(text).dump() + "; " + el + ".dispatchEvent(new Event('input')); true");
        return {};
    }
    // Answers the confirmation the last click opened.
    std::string confirm() {
        if (auto e = waitFor("document.getElementById('confirmacao').open", true); !e.empty())
            return e;
        return click("confirm-yes");
    }
    std::string logHas(const std::string& text) {
        return waitFor(byId("log-live") + ".textContent.includes(" + json(text).dump() + ")", true);
    }
    bool screenshot(int width, int height, bool mobile, const fs::path& file) {
        call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", mobile}});
        // Two frames, so the layout for the new size is painted.
        eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
        const json shot = call("Page.captureScreenshot", {{"format", "png"}});
        if (!shot.contains("result"))
            return false;
        std::ofstream(file, std::ios::binary) << base64Decode(shot["result"]["data"].get<std::string>());
        return fs::file_size(file) > 1000;
    }

private:
    Browser& browser_;
    std::string session_;
};

struct ConsoleBrowserTest : velmar::testing::ServiceHostFixture {
    std::string iniText() {
        std::ifstream in(dir / "VelmarSrv/config.ini");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(ConsoleBrowserTest, AnOperatorDoesEverythingFromTheBrowser) {
    const std::string chromium = findChromium();
    ASSERT_FALSE(chromium.empty())
        << "Chromium is not installed: run scripts/install-deps.sh (package chromium)";
    iniExtra = "[PROTECAO]\nSENHA_CONFIG=" + kSenha + "\n";
    start();

    fs::create_directories(dir / "perfil");
    Browser browser(chromium, dir / "perfil", dir / "chromium.log");
    ASSERT_TRUE(browser.running()) << "cannot start " << chromium;
    Tab a(browser, false);
    ASSERT_TRUE(a.ok());
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/console/";
    ASSERT_TRUE(a.call("Page.navigate", {{"url", url}}).contains("result"));
    ASSERT_EQ(a.waitFor("document.body && document.body.dataset.pronta === '1' && "
                        "!document.getElementById('entrada').hidden",
                        true),
              "");

    // Wrong password refused, right one accepted.
    EXPECT_EQ(a.type("login-password", "errada"), "");
    EXPECT_EQ(a.click("login-submit"), "");
    EXPECT_EQ(a.waitFor(Tab::byId("login-error") + ".textContent", "Senha incorreta"), "");
    EXPECT_EQ(a.eval("document.getElementById('console').hidden"), true);
    EXPECT_EQ(a.type("login-password", kSenha), "");
    EXPECT_EQ(a.click("login-submit"), "");
    ASSERT_EQ(a.waitFor("document.getElementById('console').hidden", false), "") << program->output();
    EXPECT_EQ(a.logHas("Console: sessão aberta de 127.0.0.1"), "");

    // The simulated controller appears when plugged.
    plug(kPlc);
    ASSERT_EQ(a.waitFor("!!" + Tab::byId("device-" + kPlc), true), "") << program->output();

    // Relay 1 pulsed for the time typed: on the simulator and in the live log.
    EXPECT_EQ(a.type("pulse-time-" + kPlc, "1500"), "");
    EXPECT_EQ(a.click("pulse-" + kPlc + "-1"), "");
    EXPECT_EQ(a.confirm(), "");
    EXPECT_EQ(a.waitFor(Tab::byId("result") + ".textContent", "OK"), "");
    EXPECT_TRUE(velmar::testing::waitUntil([&] {
        const json c = sim("GET", "/sim/controllers/" + kPlc);
        if (!c.is_object() || !c.contains("pulses"))
            return false;
        for (const auto& p : c["pulses"])
            if (p["relay"] == 1 && p["time"] == 1500)
                return true;
        return false;
    })) << sim("GET", "/sim/controllers/" + kPlc).dump();
    EXPECT_EQ(a.logHas(kPlc + "> cmd nRele:1 releTempo:1500"), "") << program->output();

    // A code typed on the simulated keypad shows in the live log.
    sim("POST", "/sim/controllers/" + kPlc + "/keys", {{"keys", "4321#"}});
    EXPECT_EQ(a.logHas("teclado-" + kPlc + "> 4321"), "") << program->output();

    // The CSRF token is refused when missing, even with the session's cookie.
    EXPECT_EQ(
        a.eval("fetch('/console/api/comando', {method: 'POST', headers: {'Content-Type': 'application/json'},"
               " body: JSON.stringify({numeroSerie: '" +
               kPlc +
               "', nRele: 2, releTempo: 100})})"
               ".then(r => r.status)"),
        403);

    // Today's events, and their CSV.
    EXPECT_EQ(a.click("nav-events"), "");
    EXPECT_EQ(a.click("events-query"), "");
    EXPECT_EQ(a.waitFor(Tab::byId("events-table") + ".querySelectorAll('tbody tr').length > 0", true), "")
        << program->output();
    EXPECT_EQ(a.eval(Tab::byId("events-table") + ".textContent.includes('" + kPlc + "')"), true);
    const json csv = a.eval("fetch(" + Tab::byId("events-csv") + ".href).then(r => r.text())");
    ASSERT_TRUE(csv.is_string());
    EXPECT_TRUE(csv.get<std::string>().starts_with("ID,horario,usuarioID")) << csv;
    EXPECT_NE(csv.get<std::string>().find(kPlc), std::string::npos) << csv;

    // A finger enrolled on the simulated reader, the prompts shown as they happen.
    ASSERT_EQ(sim("POST", "/sim/readers", {{"serial", "LEITOR01"}}).value("id", ""), "LEITOR01");
    ASSERT_TRUE(program->waitForOutput("sensor Plugado idSensor: LEITOR01", 60s)) << program->output();
    EXPECT_EQ(a.click("nav-fingers"), "");
    EXPECT_EQ(a.waitFor("[..." + Tab::byId("enrol-reader") + ".options].some(o => o.value === 'LEITOR01')",
                        true, 30s),
              "");
    EXPECT_EQ(a.eval(Tab::byId("enrol-reader") + ".value = 'LEITOR01'; " + Tab::byId("enrol-controller") +
                     ".value = '" + kPlc + "'; true"),
              true);
    EXPECT_EQ(a.type("enrol-user", "77"), "");
    EXPECT_EQ(a.type("enrol-finger", "1"), "");
    EXPECT_EQ(a.click("enrol-start"), "");
    EXPECT_EQ(a.confirm(), "");
    EXPECT_TRUE(waitForDisplay(kPlc, "COLOQUE O DEDO", 60s)) << display(kPlc) << program->output();
    EXPECT_EQ(a.waitFor(Tab::byId("enrol-prompts") + ".textContent.includes('COLOQUE O DEDO')", true), "");
    // The reader leaves identification a moment after the prompt: the finger goes on once an enrolment
    // capture waits for it, or the identification still running would take it.
    const auto enrolmentWaits = [&] {
        const json r = sim("GET", "/sim/readers/LEITOR01");
        return r.contains("waits") ? r["waits"]["enrolment"].get<long>() : -1L;
    };
    const long waitsBefore = enrolmentWaits();
    ASSERT_TRUE(velmar::testing::waitUntil([&] { return enrolmentWaits() > waitsBefore; }, 60s));
    sim("POST", "/sim/readers/LEITOR01/finger", {{"finger", "maria-indicador"}, {"quality", 100}});
    EXPECT_EQ(a.waitFor(Tab::byId("enrol-prompts") + ".textContent.includes('CADASTRAMENTO OK')", true, 60s),
              "")
        << a.eval(Tab::byId("enrol-prompts") + ".textContent") << program->output();
    EXPECT_EQ(a.waitFor("!!" + Tab::byId("finger-77-1"), true), "");

    // A setting changed: config.ini changes.
    EXPECT_EQ(a.click("nav-settings"), "");
    EXPECT_EQ(a.waitFor(Tab::byId("settings-CACHE") + ".value", "0"), "");
    EXPECT_EQ(a.eval(Tab::byId("settings-CACHE") + ".value = '1'; true"), true);
    EXPECT_EQ(a.click("settings-save-CACHE"), "");
    EXPECT_EQ(a.confirm(), "");
    EXPECT_EQ(a.waitFor(Tab::byId("result") + ".textContent", "OK"), "");
    EXPECT_TRUE(velmar::testing::waitUntil([&] { return iniText().find("CACHE=1") != std::string::npos; }))
        << iniText();

    // A second session (its own cookies) sees the same live log, and the next line reaches both.
    Tab b(browser, true);
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE(b.call("Page.navigate", {{"url", url}}).contains("result"));
    ASSERT_EQ(b.waitFor("document.body && document.body.dataset.pronta === '1' && "
                        "!document.getElementById('entrada').hidden",
                        true),
              "");
    EXPECT_EQ(b.type("login-password", kSenha), "");
    EXPECT_EQ(b.click("login-submit"), "");
    ASSERT_EQ(b.waitFor("document.getElementById('console').hidden", false), "")
        << b.eval(Tab::byId("login-error") + ".textContent") << program->output();
    EXPECT_EQ(b.logHas("teclado-" + kPlc + "> 4321"), "");
    EXPECT_EQ(b.logHas(kPlc + "> cmd nRele:1 releTempo:1500"), "");
    sim("POST", "/sim/controllers/" + kPlc + "/keys", {{"keys", "9876#"}});
    EXPECT_EQ(a.logHas("teclado-" + kPlc + "> 9876"), "");
    EXPECT_EQ(b.logHas("teclado-" + kPlc + "> 9876"), "");

    // Screenshots of the doors with the live log, on a desktop and on a phone.
    EXPECT_EQ(a.click("nav-doors"), "");
    const fs::path shots = VELMAR_SCREENSHOT_DIR;
    fs::create_directories(shots);
    EXPECT_TRUE(a.screenshot(1280, 800, false, shots / "console-1280x800.png"));
    EXPECT_TRUE(a.screenshot(360, 740, true, shots / "console-360x740.png"));
    // At 360 px nothing is wider than the screen.
    EXPECT_EQ(a.eval("document.documentElement.scrollWidth <= 360"), true);

    // Sign-out: the sign-in shows again and the session is gone; the other session goes on.
    EXPECT_EQ(a.click("logout"), "");
    EXPECT_EQ(a.waitFor("!document.getElementById('entrada').hidden", true), "");
    EXPECT_EQ(a.eval("fetch('/console/api/dispositivos').then(r => r.status)"), 401);
    EXPECT_EQ(b.eval("fetch('/console/api/dispositivos').then(r => r.status)"), 200);
}
