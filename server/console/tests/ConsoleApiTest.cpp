// The console's calls: the sign-in (wrong and right password, the slow-down, loopback only without a
// password, the allowed-client list), the CSRF token, the idle expiry on an injected clock, the calls
// through the operation table and their audit, the events' pages and CSV; and over a real listener the
// live log as Server-Sent Events, which holds no worker thread while it waits.
#include "console/ConsoleApi.h"
#include "RecordingOperations.h"
#include "base/OperationTable.h"
#include "http/HttpListener.h"
#include "http/WebFileDispatcher.h"
#include "testing/RawConnection.h"
#include "testing/RecordingTrail.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>

using namespace velmar;
using namespace std::chrono_literals;
using nlohmann::json;
using velmar::testing::waitUntil;

namespace {

// The password is set, so signIn works; with no allowed entries every address passes; the single
// offline entry can be removed once, after which removing it again finds nothing.
class FakeHost : public ConsoleHost {
public:
    std::string password = "segredo1";
    std::vector<std::string> allowed; // empty: everyone
    std::vector<OfflineEntry> offline{{"42", "LEITOR1", "PLC1", 1, 3000, "BEM VINDO", 4000}};

    bool hasPassword() override { return !password.empty(); }
    // With the password cleared every typed value is wrong, as hasPassword then says none is set.
    bool checkPassword(const std::string& typed) override { return !password.empty() && typed == password; }
    bool clientAllowed(const std::string& address) override {
        return allowed.empty() || std::find(allowed.begin(), allowed.end(), address) != allowed.end();
    }
    std::vector<Device> devices() override { return {{"0000000000001234", "plc"}, {"F1", "finger"}}; }
    std::string centralState() override { return "desconectado"; }
    // Ignores the cursor and the limit and always returns the whole list.
    std::vector<OfflineEntry> offlineEntries(const std::string&, const std::string&, std::size_t) override {
        return offline;
    }
    bool removeOffline(const std::string& u, const std::string& l) override {
        // erase_if returns how many entries it removed; more than zero means the entry was there.
        return std::erase_if(offline, [&](const auto& e) { return e.usuarioID == u && e.nsLeitor == l; }) > 0;
    }
    std::vector<Finger> fingers(const std::string&, std::size_t) override { return {{"42", 3}}; }
};

// obtemLog's answer as its pieces: an array of records cut into pages of two.
class LogOperations : public velmar::testing::RecordingOperations {
public:
    // With the default of 5 the pieces hold records 1–2, 3–4 and 5.
    int records = 5;
    std::string refusal; // when set, the whole answer (a bad date)
    std::unique_ptr<PieceSource> pegaLogEmPartes(const std::string&, const std::string& a,
                                                 const std::string& b) override {
        // Joins the two date arguments, e.g. "15122026-15122026", so a test can see the form
        // obtemLog received.
        asked = a + "-" + b;
        if (!refusal.empty())
            return PieceSource::whole(refusal);
        struct Pages : PieceSource {
            int total, done = 0;
            explicit Pages(int n) : total(n) {}
            // Appends one piece to out and returns true while more follow; with 5 records the
            // third call adds record 5 and "]" and returns false, and with 0 records a single call
            // gives "[]".
            bool next(std::string& out) override {
                if (done == 0)
                    out += "[";
                // In the body, done is the value before the increment: done 0 to 4 give IDs 1 to
                // 5, odd done (IDs 2 and 4) gets the text with a comma and quotes, and done below
                // 3 (IDs 1 to 3) gets PLC1. Every record but the first gets a leading comma, even
                // at the start of a later piece.
                for (int i = 0; i < 2 && done < total; ++i, ++done)
                    out += std::string(done ? "," : "") + "{\"ID\":" + std::to_string(done + 1) +
                           ",\"horario\":\"15/12/2026 10:00:0" + std::to_string(done) + "\",\"texto\":\"" +
                           (done % 2 ? "ACESSO, \\\"LIBERADO\\\"" : "NEGADO") + "\",\"nsPLC\":\"" +
                           (done < 3 ? "PLC1" : "PLC2") + "\",\"nsLeitor\":\"\"}";
                if (done >= total) {
                    out += "]";
                    return false;
                }
                return true;
            }
        };
        return std::make_unique<Pages>(records);
    }
    std::string asked;
};

struct ConsoleApiTest : ::testing::Test {
    // The injected clock's time; tests add durations to it to move the sessions and the sign-in
    // slow-down.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    FakeHost host;
    LogOperations ops;
    velmar::testing::RecordingTrail trail;
    // No web folder, so only the calls are answered. ops, host and trail are declared above, so
    // they are built before console and destroyed after it.
    ConsoleApi console{ops, host, nullptr, [this] { return now; }};

    // Set before any request, so every call that changes something is recorded in trail.
    ConsoleApiTest() { console.setAudit(&trail); }

    WebRequest req(const std::string& method, const std::string& path, const std::string& body = {},
                   const std::string& address = "127.0.0.1") {
        WebRequest r;
        r.method = method;
        // Splits at the first '?': "/console/api/eventos?de=x" gives the path
        // "/console/api/eventos" and the query "de=x"; rawPath is the same path, undecoded.
        const auto q = path.find('?');
        r.path = r.rawPath = path.substr(0, q);
        if (q != std::string::npos)
            r.query = path.substr(q + 1);
        r.body = body;
        r.clientAddress = address;
        return r;
    }
    static std::string cookieOf(const WebReply& reply) {
        for (const auto& [n, v] : reply.headers)
            if (n == "Set-Cookie")
                return v;
        return {};
    }
    static std::string header(const WebReply& reply, const std::string& name) {
        for (const auto& [n, v] : reply.headers)
            if (n == name)
                return v;
        return {};
    }
    // Signs in; fills the cookie and the token.
    std::string cookie, csrf;
    void signIn(const std::string& address = "127.0.0.1") {
        const WebReply r =
            console.handle(req("POST", "/console/api/login", R"({"senha":"segredo1"})", address));
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string set = cookieOf(r);
        // Keeps "name=value" before the first ';' of Set-Cookie, e.g. "velmar_console=<64
        // digits>", to send back as the Cookie header.
        cookie = set.substr(0, set.find(';'));
        csrf = json::parse(r.body)["csrf"];
    }
    WebReply call(const std::string& method, const std::string& path, const std::string& body = {},
                  bool withToken = true) {
        WebRequest r = req(method, path, body);
        // An unrelated cookie comes first, so the console must find its own among several.
        r.cookie = "outro=1; " + cookie;
        // With withToken false the token stays empty, to see the change refused.
        if (withToken)
            r.csrfToken = csrf;
        return console.handle(r);
    }
};

} // namespace

TEST_F(ConsoleApiTest, WrongPasswordIsRefusedRightOneOpensASessionWithASafeCookie) {
    const WebReply wrong = console.handle(req("POST", "/console/api/login", R"({"senha":"errada"})"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(cookieOf(wrong), "");

    const WebReply right = console.handle(req("POST", "/console/api/login", R"({"senha":"segredo1"})"));
    ASSERT_EQ(right.status, 200);
    const std::string set = cookieOf(right);
    EXPECT_TRUE(set.starts_with(std::string(ConsoleApi::kCookie) + "=")) << set;
    EXPECT_NE(set.find("; HttpOnly"), std::string::npos) << set;
    EXPECT_NE(set.find("; SameSite=Strict"), std::string::npos) << set;
    EXPECT_NE(set.find("; Path=/console"), std::string::npos) << set;
    EXPECT_EQ(set.find("Secure"), std::string::npos) << "plain HTTP: a Secure cookie would never come back";
    EXPECT_EQ(json::parse(right.body)["csrf"].get<std::string>().size(), 64u);

    // The same sign-in marked as HTTPS must now carry the Secure flag.
    WebRequest https = req("POST", "/console/api/login", R"({"senha":"segredo1"})");
    https.https = true;
    EXPECT_NE(cookieOf(console.handle(https)).find("; Secure"), std::string::npos);

    // Unparsable bodies are a wrong password, never a crash.
    for (const char* body : {"", "{", "[]", "{\"senha\":[[[[1]]]]}", "\xff\xfe"})
        EXPECT_EQ(console.handle(req("POST", "/console/api/login", body)).status, 401) << body;
}

TEST_F(ConsoleApiTest, FailedSignInsFromOneAddressAreSlowedWith429AndRetryAfterOthersAreNot) {
    // kFailuresBeforeDelay wrong passwords from one address; the next try from it is refused even
    // with the right password, while another address signs in.
    for (int i = 0; i < AddressSlowdown::kFailuresBeforeDelay; ++i)
        EXPECT_EQ(console.handle(req("POST", "/console/api/login", R"({"senha":"x"})", "10.0.0.9")).status,
                  401);
    const WebReply slowed =
        console.handle(req("POST", "/console/api/login", R"({"senha":"segredo1"})", "10.0.0.9"));
    EXPECT_EQ(slowed.status, 429) << "the right password is not even checked while slowed down";
    EXPECT_EQ(header(slowed, "Retry-After"), "1");
    EXPECT_EQ(console.handle(req("POST", "/console/api/login", R"({"senha":"segredo1"})", "10.0.0.8")).status,
              200);
    // Moving the injected clock by kFirstDelay ends the delay for that address.
    now += AddressSlowdown::kFirstDelay;
    EXPECT_EQ(console.handle(req("POST", "/console/api/login", R"({"senha":"segredo1"})", "10.0.0.9")).status,
              200);
}

TEST_F(ConsoleApiTest, WithoutAPasswordOnlyThisMachineIsServedAndTheAllowedListAlwaysApplies) {
    // Without a password, loopback in IPv4 and in fully written IPv6 form is served, and the
    // sign-in succeeds with no password field; a remote address gets 403 on both the pages and the
    // sign-in.
    host.password.clear();
    for (const char* local : {"127.0.0.1", "0:0:0:0:0:0:0:1"}) {
        EXPECT_EQ(console.handle(req("GET", "/console/api/estado", {}, local)).status, 200) << local;
        EXPECT_EQ(console.handle(req("POST", "/console/api/login", "{}", local)).status, 200) << local;
    }
    const WebReply remote = console.handle(req("GET", "/console/", {}, "192.168.0.7"));
    EXPECT_EQ(remote.status, 403);
    EXPECT_NE(remote.body.find("apenas esta m"), std::string::npos) << remote.body;
    EXPECT_EQ(console.handle(req("POST", "/console/api/login", "{}", "192.168.0.7")).status, 403);
    EXPECT_EQ(json::parse(console.handle(req("GET", "/console/api/estado")).body)["senhaDefinida"], false);

    // With the password back the remote address signs in; once the allowed list leaves it out,
    // even the right password and the pages get 403.
    host.password = "segredo1";
    EXPECT_EQ(
        console.handle(req("POST", "/console/api/login", R"({"senha":"segredo1"})", "192.168.0.7")).status,
        200);
    host.allowed = {"10.1.1.1"};
    EXPECT_EQ(
        console.handle(req("POST", "/console/api/login", R"({"senha":"segredo1"})", "192.168.0.7")).status,
        403);
    EXPECT_EQ(console.handle(req("GET", "/console/", {}, "192.168.0.7")).status, 403);
}

TEST_F(ConsoleApiTest, EveryCallButSignInNeedsTheSessionAndEveryChangeItsCsrfToken) {
    // Every read call without a session is 401, and so is a change, before any token check.
    for (const char* path : {"/console/api/dispositivos", "/console/api/eventos", "/console/api/log",
                             "/console/api/offline", "/console/api/digitais", "/console/api/config"})
        EXPECT_EQ(console.handle(req("GET", path)).status, 401) << path;
    EXPECT_EQ(console.handle(req("POST", "/console/api/comando", "{}")).status, 401);

    signIn();
    const std::string pulso = R"({"numeroSerie":"0000000000001234","nRele":1,"releTempo":2000})";
    const WebReply semToken = call("POST", "/console/api/comando", pulso, false);
    EXPECT_EQ(semToken.status, 403);
    // Swaps the first digit for another letter, so the length stays 64 but sameToken fails.
    csrf[0] = csrf[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(call("POST", "/console/api/comando", pulso).status, 403) << "a wrong token";
    // Refused calls reach neither the operations nor the audit trail.
    EXPECT_TRUE(ops.calls().empty()) << "nothing reached the operations";
    EXPECT_TRUE(trail.entries().empty());
}

TEST_F(ConsoleApiTest, TheSessionEndsAfterTwelveIdleHoursAndAtSignOut) {
    signIn();
    // Two steps of kIdle - 1min come to nearly two idle periods since sign-in, but each stays
    // below kIdle since the last use, so both calls pass; a full kIdle afterwards ends the
    // session.
    now += ConsoleSessions::kIdle - 1min;
    EXPECT_EQ(call("GET", "/console/api/dispositivos").status, 200);
    now += ConsoleSessions::kIdle - 1min;
    EXPECT_EQ(call("GET", "/console/api/dispositivos").status, 200) << "each call starts the idle time again";
    now += ConsoleSessions::kIdle;
    EXPECT_EQ(call("GET", "/console/api/dispositivos").status, 401);
    // estado answers without a session and reports autenticado as false.
    EXPECT_EQ(json::parse(call("GET", "/console/api/estado").body)["autenticado"], false);

    signIn();
    // estado gives the current session's CSRF token, as the live test uses it to sign out.
    EXPECT_EQ(json::parse(call("GET", "/console/api/estado").body)["csrf"], csrf);
    const WebReply out = call("POST", "/console/api/logout", "{}");
    EXPECT_EQ(out.status, 200);
    // Sign-out answers with Max-Age=0 so the browser drops the cookie.
    EXPECT_NE(cookieOf(out).find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(call("GET", "/console/api/dispositivos").status, 401);
}

TEST_F(ConsoleApiTest, DoorAndSettingsCallsGoThroughTheOperationTableAndAreAuditedAsConsole) {
    signIn();
    struct Case {
        std::string route, body, call;
    };
    // Each case is a route, a JSON body and the call text RecordingOperations records; missing
    // fields show as empty or 0, as in "comando(P,0,0,OLA,3000)", and textoTempo given as the
    // string "3000" is still taken as a number.
    const std::vector<Case> cases = {
        {"comando", R"({"numeroSerie":"0000000000001234","nRele":1,"releTempo":2000})",
         "comando(0000000000001234,1,2000,,0)"},
        {"comando", R"({"numeroSerie":"P","texto":"OLA","textoTempo":"3000"})", "comando(P,0,0,OLA,3000)"},
        {"textoPadrao", R"({"numeroSerie":"P","texto":"BEM VINDO"})", "msgPadrao(P,BEM VINDO)"},
        {"offline", R"({"nsLeitor":"L","numeroSerie":"P","usuarioID":"7","nRele":2,"releTempo":100})",
         "atualizaLstOffline(P,L,7,2,100,,0)"},
        {"digitais/cadastrar", R"({"nsLeitor":"F1","usuarioID":"7","idxDedo":3})",
         "cadastraDigital(F1,,7,3)"},
        {"digitais/excluir", R"({"usuarioID":"7","idxDedo":3})", "excluiDigital(7,3)"},
        {"config", R"({"secao":"CONFIG","identificador":"CACHE","valor":"1"})",
         "atualizaIni(CONFIG,CACHE,1)"},
    };
    for (const auto& c : cases) {
        const WebReply r = call("POST", "/console/api/" + c.route, c.body);
        EXPECT_EQ(r.status, 200) << c.route << " " << r.body;
        EXPECT_EQ(json::parse(r.body)["resultado"], "OK") << c.route;
        ASSERT_FALSE(ops.calls().empty());
        EXPECT_EQ(ops.calls().back(), c.call);
    }
    const auto entries = trail.entries();
    // One audit entry per case, each under via "console" with the caller's address.
    ASSERT_EQ(entries.size(), cases.size());
    for (const auto& e : entries) {
        EXPECT_EQ(e.via, "console");
        EXPECT_EQ(e.endereco, "127.0.0.1");
    }
    // A strict integer that is not one answers the operation's word and calls nothing.
    const std::size_t before = ops.calls().size();
    // idxDedo "x" gets the operation's own word VALOR INTEIRO INVALIDO, and no new call is
    // recorded.
    EXPECT_EQ(json::parse(call("POST", "/console/api/digitais/excluir", R"({"usuarioID":"7","idxDedo":"x"})")
                              .body)["resultado"],
              "VALOR INTEIRO INVALIDO");
    EXPECT_EQ(ops.calls().size(), before);
    // A body that is not JSON is a 400, not an operation word.
    EXPECT_EQ(call("POST", "/console/api/comando", "not json").status, 400);
}

TEST_F(ConsoleApiTest, DevicesOfflineListAndFingersAreListedAndAnOfflineEntryRemoved) {
    signIn();
    // Devices come back in the host's order, together with the central link's state.
    const json d = json::parse(call("GET", "/console/api/dispositivos").body);
    EXPECT_EQ(d["central"], "desconectado");
    EXPECT_EQ(d["dispositivos"].size(), 2u);
    EXPECT_EQ(d["dispositivos"][0]["ns"], "0000000000001234");
    const json o = json::parse(call("GET", "/console/api/offline").body);
    ASSERT_EQ(o["entradas"].size(), 1u);
    EXPECT_EQ(o["entradas"][0]["texto"], "BEM VINDO");
    EXPECT_EQ(json::parse(call("GET", "/console/api/digitais").body)["digitais"][0]["idxDedo"], 3);

    // The first removal answers OK and empties the fake list; the second answers NAO ENCONTRADO;
    // the trail holds two entries, the first named excluiOffline.
    EXPECT_EQ(
        json::parse(call("POST", "/console/api/offline/excluir", R"({"usuarioID":"42","nsLeitor":"LEITOR1"})")
                        .body)["resultado"],
        "OK");
    EXPECT_TRUE(host.offline.empty());
    EXPECT_EQ(
        json::parse(call("POST", "/console/api/offline/excluir", R"({"usuarioID":"42","nsLeitor":"LEITOR1"})")
                        .body)["resultado"],
        "NAO ENCONTRADO");
    ASSERT_EQ(trail.entries().size(), 2u);
    EXPECT_EQ(trail.entries()[0].operacao, "excluiOffline");
    EXPECT_EQ(trail.entries()[0].via, "console");
}

TEST_F(ConsoleApiTest, EventsComeInPagesOfTheObtemLogQueryFilteredAndAsCsv) {
    signIn();
    // ISO dates reach obtemLog as day, month and year; limite=2 gives IDs 1 and 2 with mais true,
    // and inicio=4 skips four records, leaving only ID 5 with mais false.
    const json first =
        json::parse(call("GET", "/console/api/eventos?de=2026-12-15&ate=2026-12-15&limite=2").body);
    EXPECT_EQ(ops.asked, "15122026-15122026") << "the date fields reach obtemLog in its own form";
    ASSERT_EQ(first["registros"].size(), 2u);
    EXPECT_EQ(first["registros"][0]["ID"], 1);
    EXPECT_EQ(first["mais"], true);
    const json last =
        json::parse(call("GET", "/console/api/eventos?de=2026-12-15&ate=2026-12-15&inicio=4&limite=2").body);
    ASSERT_EQ(last["registros"].size(), 1u);
    EXPECT_EQ(last["registros"][0]["ID"], 5);
    EXPECT_EQ(last["mais"], false);

    // Filtered by controller and by text (any field, without regard to case).
    const json plc2 =
        json::parse(call("GET", "/console/api/eventos?de=2026-12-15&ate=2026-12-15&numeroSerie=PLC2").body);
    ASSERT_EQ(plc2["registros"].size(), 2u);
    EXPECT_EQ(plc2["registros"][0]["ID"], 4);
    // "liberado" matches the upper-case text of IDs 2 and 4.
    const json liberado =
        json::parse(call("GET", "/console/api/eventos?de=2026-12-15&ate=2026-12-15&busca=liberado").body);
    EXPECT_EQ(liberado["registros"].size(), 2u);

    // A refusal of obtemLog comes back as its word.
    ops.refusal = "DATA INVALIDA";
    // A piece source that gives only a word comes back as that word in resultado.
    EXPECT_EQ(json::parse(call("GET", "/console/api/eventos?de=x&ate=y").body)["resultado"], "DATA INVALIDA");
    ops.refusal.clear();

    // The CSV: a header, a line a record, texts with commas and quotes quoted; every piece taken.
    WebReply csv = call("GET", "/console/api/eventos.csv?de=2026-12-15&ate=2026-12-15");
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    std::string text = csv.body;
    // As used here, mais appends the next chunk to text and returns true while more follow; the
    // empty loop body drains every piece.
    if (csv.mais)
        while (csv.mais(text)) {
        }
    EXPECT_TRUE(
        text.starts_with("ID,horario,usuarioID,nRele,releTempo,texto,textoTempo,metodo,nsPLC,nsLeitor\r\n"))
        << text;
    // Record 2 has no user, relay or method fields, so those columns are empty; its text holds a
    // comma and quotes, so it is quoted with the quotes doubled, and lines end in CRLF.
    EXPECT_NE(text.find("2,15/12/2026 10:00:01,,,,\"ACESSO, \"\"LIBERADO\"\"\",,,PLC1,\r\n"),
              std::string::npos)
        << text;
    // Six line ends: the header plus five records.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
}

TEST_F(ConsoleApiTest, EnrolmentAndSettingsWriteRunInTheWaitingLanesAndAnswerTheBusyWord) {
    // Only the POST of enrolment and of settings name a waiting operation; reading settings and
    // door commands do not.
    EXPECT_EQ(console.waitingOperation(req("POST", "/console/api/digitais/cadastrar"))->name,
              std::string("cadastraDigital"));
    EXPECT_EQ(console.waitingOperation(req("POST", "/console/api/config"))->name, std::string("atualizaIni"));
    EXPECT_EQ(console.waitingOperation(req("GET", "/console/api/config")), nullptr);
    EXPECT_EQ(console.waitingOperation(req("POST", "/console/api/comando")), nullptr);
    const Operation& enrol = *console.waitingOperation(req("POST", "/console/api/digitais/cadastrar"));
    // busy still checks the session: without a cookie it answers 401, and with one it gives the
    // TIME OUT word.
    EXPECT_EQ(console.busy(req("POST", "/console/api/digitais/cadastrar"), enrol).status, 401);
    signIn();
    WebRequest r = req("POST", "/console/api/digitais/cadastrar");
    r.cookie = cookie;
    EXPECT_EQ(json::parse(console.busy(r, enrol).body)["resultado"], "TIME OUT");
}

TEST(ConsoleCookie, TheSessionCookieIsFoundAmongOthers) {
    EXPECT_EQ(ConsoleApi::sessionCookie("a=1; velmar_console=abc; b=2"), "abc");
    EXPECT_EQ(ConsoleApi::sessionCookie("velmar_console=abc"), "abc");
    // The name must match whole: a longer name that ends in it does not count.
    EXPECT_EQ(ConsoleApi::sessionCookie("xvelmar_console=abc"), "");
    EXPECT_EQ(ConsoleApi::sessionCookie(""), "");
}

// Over the real listener: the live log as Server-Sent Events.
namespace {

// served uses the real steady clock and a copy of the web folder; paths outside /console get a
// default WebReply.
struct ConsoleOverHttp : ConsoleApiTest {
    velmar::testing::TempFolder tmp{"console"};
    std::unique_ptr<WebFileDispatcher> files;
    std::unique_ptr<ConsoleApi> served;
    std::unique_ptr<HttpListener> listener;
    int port = 0;

    void SetUp() override {
        // Copies the source web folder into the temporary folder, so the dispatcher reads its own
        // copy.
        std::filesystem::copy(VELMAR_SOURCE_WEB_DIR, tmp.path() / "web",
                              std::filesystem::copy_options::recursive);
        files = std::make_unique<WebFileDispatcher>(tmp.path() / "web", tmp.path() / "programa");
        served = std::make_unique<ConsoleApi>(ops, host, files.get());
        listener = std::make_unique<HttpListener>([this](const WebRequest& r) {
            return r.path.starts_with("/console") ? served->handle(r) : WebReply{};
        });
        std::string error;
        ASSERT_TRUE(listener->start(0, error)) << error;
        port = listener->port();
    }
    void TearDown() override { listener.reset(); }

    std::string signInHttp() {
        velmar::testing::TestClient c("127.0.0.1", port);
        auto r = c.Post("/console/api/login", R"({"senha":"segredo1"})", "application/json");
        EXPECT_TRUE(r && r->status == 200);
        const std::string set = r ? r->header("Set-Cookie") : "";
        return set.substr(0, set.find(';'));
    }
    // Opens the feed on a raw connection and reads until text has come (or the deadline).
    static bool readUntil(velmar::testing::RawConnection& c, std::string& got, const std::string& text) {
        // A real ten-second deadline; the tests use this wait both to see text come and to see a
        // connection close.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (got.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            pollfd p{c.fd(), POLLIN, 0};
            // A timeout or interruption loops back, and the deadline check above ends the wait.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
            // recv returning 0 means the peer closed; the stop test relies on this returning
            // false.
            if (n <= 0)
                return false;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
};

} // namespace

TEST_F(ConsoleOverHttp, ThePagesAreServedToThisMachineWithTheirSecurityHeaders) {
    velmar::testing::TestClient c("127.0.0.1", port);
    auto page = c.Get("/console/");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("data-testid=\"login-password\""), std::string::npos);
    EXPECT_NE(page->header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(page->header("X-Frame-Options"), "DENY");
    auto script = c.Get("/console/console.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_TRUE(script->header("Content-Type").starts_with("text/javascript"));
    // A path that climbs out of the console folder is not served.
    EXPECT_EQ(c.Get("/console/../templates/x.html")->status, 404);
}

TEST_F(ConsoleOverHttp, TheLiveLogSendsTheKeptLinesThenEachNewOneAndEndsWithTheSession) {
    // Logged before any reader, so these become places 1 and 2 and are kept.
    const std::vector<std::string> old = {"1 -15/12/26 10:00:00 - primeira",
                                          "2 -15/12/26 10:00:01 - segunda"};
    served->logLines(old);
    const std::string cookie = signInHttp();
    velmar::testing::RawConnection feed("127.0.0.1", port);
    ASSERT_TRUE(feed.send("GET /console/api/log HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n"));
    std::string got;
    // The feed sends the kept lines as "data:" events, the last with "id: 2", its place.
    ASSERT_TRUE(readUntil(feed, got, "data: 2 -15/12/26 10:00:01 - segunda\n")) << got;
    EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos) << got;
    EXPECT_NE(got.find("data: 1 -15/12/26 10:00:00 - primeira\n"), std::string::npos) << got;
    EXPECT_NE(got.find("id: 2\n"), std::string::npos) << got;

    const std::vector<std::string> next = {"3 -15/12/26 10:00:02 - terceira"};
    served->logLines(next);
    // A new line comes as one event: its id, its data and a blank line.
    ASSERT_TRUE(readUntil(feed, got, "id: 3\ndata: 3 -15/12/26 10:00:02 - terceira\n\n")) << got;

    // A browser that reconnects says where it was and gets only what came after.
    velmar::testing::RawConnection again("127.0.0.1", port);
    ASSERT_TRUE(again.send("GET /console/api/log HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
                           "\r\nLast-Event-ID: 2\r\n\r\n"));
    std::string resumed;
    ASSERT_TRUE(readUntil(again, resumed, "terceira")) << resumed;
    EXPECT_EQ(resumed.find("segunda"), std::string::npos) << resumed;

    // Signed out: the feed ends with the next line.
    velmar::testing::TestClient c("127.0.0.1", port);
    // Sign-out is a change, so it needs the CSRF token, here taken from estado and sent as
    // X-CSRF-Token.
    const std::string csrf = json::parse(c.Get("/console/api/estado", {{"Cookie", cookie}})->body)["csrf"];
    EXPECT_EQ(c.send("POST", "/console/api/logout", "{}", "application/json",
                     {{"Cookie", cookie}, {"X-CSRF-Token", csrf}})
                  ->status,
              200);
    const std::vector<std::string> after = {"4 -15/12/26 10:00:03 - quarta"};
    served->logLines(after);
    // After sign-out, the next line ends the feed with "event: fim" instead of being sent.
    ASSERT_TRUE(readUntil(feed, got, "event: fim")) << got;
    EXPECT_EQ(got.find("quarta"), std::string::npos) << got;
}

TEST_F(ConsoleOverHttp, ManyOpenFeedsHoldNoWorkerAndAStopEndsThemAtOnce) {
    const std::string cookie = signInHttp();
    // More feeds than the listener has worker threads: each waits as a callback, not on a thread.
    constexpr int kFeeds = 40;
    std::vector<velmar::testing::RawConnection> feeds;
    for (int i = 0; i < kFeeds; ++i) {
        feeds.emplace_back("127.0.0.1", port);
        ASSERT_TRUE(
            feeds.back().send("GET /console/api/log HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n"));
    }
    // Waits until each feed is registered as a waiter in the live log.
    ASSERT_TRUE(waitUntil([&] { return served->liveLog().waiting() == kFeeds; }))
        << served->liveLog().waiting() << " of " << kFeeds << " feeds waiting";
    velmar::testing::TestClient c("127.0.0.1", port);
    // Still answered while every feed waits; 401 because no cookie is sent.
    auto r = c.Post("/console/api/comando", "{}", "application/json");
    ASSERT_TRUE(r) << "a call while every feed waits: " << r.error();
    EXPECT_EQ(r->status, 401);

    const std::vector<std::string> line = {"1 -15/12/26 10:00:00 - para todos"};
    // One line wakes every feed.
    served->logLines(line);
    for (auto& f : feeds) {
        std::string got;
        ASSERT_TRUE(readUntil(f, got, "para todos")) << got;
    }
    // Every feed waits again; the stop must not wait for their end that never comes.
    ASSERT_TRUE(waitUntil([&] { return served->liveLog().waiting() == kFeeds; }));
    // stop returns although every feed still waits, and each connection is closed, so readUntil
    // sees the close and returns false.
    listener->stop();
    EXPECT_FALSE(listener->isActive());
    for (auto& f : feeds) {
        std::string rest;
        EXPECT_FALSE(readUntil(f, rest, "never")) << "the connection is closed by the stop";
    }
}
