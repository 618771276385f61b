/*
 * Tests the web folder as TWebModule1 serves it: the ServerFunctionInvoker page built from its
 * template, static files through WebFileDispatcher, and the generated serverfunctions.js proxy.
 * Each test copies the shipped folder into a temporary one. Beside it sit a program file, whose
 * modification time decides when the proxy is rewritten, and secret files that no path may reach.
 * Requests go to module.handle, and sent reads the file a reply names into its body, as the
 * listener would, so tests compare bodies directly. Some tests place folders or links in the web
 * folder to steer the dispatcher, or give it a fallback folder.
 */
#include "RecordingOperations.h"
#include "http/ServerFunctionInvoker.h"
#include "http/TWebModule1.h"
#include "http/WebFileDispatcher.h"

#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace velmar;
using velmar::testing::LogRecorder;
using velmar::testing::RecordingOperations;
using velmar::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the bytes are compared with no text conversion.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shipped web folder copied into a temporary one, served the way the program wires it; a file
// outside the folder stands for what traversal attempts are after.
struct WebFolderTest : ::testing::Test {
    TempFolder temp{"webfolder"};
    // Members are built in declaration order, so web and program are set from temp before files
    // and page receive them.
    fs::path web = temp / "web";
    fs::path program = temp / "programa";
    RecordingOperations ops;
    std::vector<std::string> serials;
    WebFileDispatcher files{web, program};
    // The lambda returns serials at each page request, so a test can set the controllers just
    // before calling.
    ServerFunctionInvoker page{web, [this] { return serials; }};
    TWebModule1 module{ops, [](const std::string&) { return true; },
                       [this](const WebRequest& r) { return page.produz(r); }};

    void SetUp() override {
        // Copied before the dispatcher serves anything; the program file and the two secret files
        // sit outside the web folder.
        fs::copy(VELMAR_SOURCE_WEB_DIR, web, fs::copy_options::recursive);
        std::ofstream(program) << "program";
        std::ofstream(temp / "segredo.js") << "secret";
        std::ofstream(temp / "segredo.html") << "secret";
        // Only the file dispatcher is attached; there is no DataSnap server.
        module.defineServicos(nullptr, &files);
    }

    WebReply get(const std::string& rawPath, const std::string& client = "127.0.0.1") {
        WebRequest r;
        r.method = "GET";
        r.rawPath = rawPath;
        r.path = rawPath;
        r.clientAddress = client;
        r.host = "servidor:8080";
        r.port = 8080;
        // Host and port are fixed so that the page's server line can be checked.
        return sent(module.handle(r));
    }
    // The reply as the listener sends it: a file it names is the body.
    static WebReply sent(WebReply reply) {
        if (!reply.arquivo.empty())
            reply.body = readFile(reply.arquivo);
        return reply;
    }
};

} // namespace

TEST_F(WebFolderTest, PageReplacesItsTagsForEachRequest) {
    serials = {"1111", "2222"};
    // A remote client gets the options, the proxy script, the host and port, the class setup and
    // no unreplaced tag.
    const WebReply home = get("/", "10.0.0.9");
    ASSERT_EQ(home.status, 200);
    // Two controllers: two options, in the enumerator's order.
    EXPECT_NE(home.body.find("<select id=\"numeroSerie\"><option value=\"1111\">1111</option>"
                             "<option value=\"2222\">2222</option></select>"),
              std::string::npos);
    EXPECT_NE(home.body.find("<script src=\"/js/serverfunctions.js\">"), std::string::npos);
    EXPECT_NE(home.body.find("Servidor servidor:8080 &middot; porta 8080"), std::string::npos);
    EXPECT_NE(home.body.find("new metodos({urlPath: \"\", loginRequired: false})"), std::string::npos);
    EXPECT_EQ(home.body.find("<#"), std::string::npos);
    EXPECT_EQ(home.body.find("Metodos do servidor</a>"), std::string::npos) << "no invoker link for others";

    // The local machine gets the link and the invoker path; others are sent home.
    for (const char* local : {"127.0.0.1", "0:0:0:0:0:0:0:1"}) {
        EXPECT_NE(
            get("/", local).body.find("/ServerFunctionInvoker\" target=\"_blank\">Metodos do servidor</a>"),
            std::string::npos);
        EXPECT_EQ(get("/serverfunctioninvoker", local).status, 200);
    }
    // Other clients asking for the invoker page are redirected home.
    const WebReply remote = get("/ServerFunctionInvoker", "10.0.0.9");
    EXPECT_EQ(remote.status, 302);
    EXPECT_EQ(remote.location, "/");

    // The template is read at every request.
    std::ofstream(web / "Templates/ServerFunctionInvoker.html")
        << "<#CLASSNAME>|<#nada>|<#Port x=1>|<#loginRequired";
    // The known tag is replaced and the unknown one becomes empty. A tag with attributes still
    // resolves by its name, and one without a closing '>' stays as text.
    EXPECT_EQ(get("/").body, "metodos||8080|<#loginRequired");
}

TEST_F(WebFolderTest, MissingTemplateIsA500ThatNamesTheFileProblemOnlyInTheLog) {
    LogRecorder log;
    fs::remove(web / "Templates/ServerFunctionInvoker.html");
    const WebReply reply = get("/");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, kErroInterno) << "no path, no system error text for the client";
    EXPECT_TRUE(log.contains("ServerFunctionInvoker.html")) << "the operator hears which file";
    EXPECT_TRUE(log.contains("No such file or directory"));
}

TEST_F(WebFolderTest, TheHostHeaderIsTextOnThePageNeverMarkup) {
    WebRequest r;
    r.method = "GET";
    r.path = r.rawPath = "/";
    r.clientAddress = "10.0.0.9";
    // Host text that would break the markup must come out as entities.
    r.host = "\"><script>alert('x')</script>";
    const WebReply home = module.handle(r);
    ASSERT_EQ(home.status, 200);
    EXPECT_EQ(home.body.find("<script>alert"), std::string::npos);
    EXPECT_NE(home.body.find("Servidor &quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &middot;"),
              std::string::npos);
}

TEST_F(WebFolderTest, ListedExtensionsAreServedWithTheirContentTypes) {
    fs::create_directories(web / "img");
    struct Case {
        const char* file;
        const char* type;
    };
    // Extension matching ignores case (a.JS), and each listed extension has its own content type,
    // for example image/x-png for png.
    const Case cases[] = {
        {"css/a.css", "text/css"},    {"js/a.JS", "text/javascript"}, {"img/a.png", "image/x-png"},
        {"a.htm", "text/html"},       {"a.html", "text/html"},        {"img/a.jpg", "image/jpeg"},
        {"img/a.jpeg", "image/jpeg"}, {"img/a.jpe", "image/jpeg"},    {"img/a.gif", "image/gif"}};
    for (const auto& c : cases) {
        std::ofstream(web / c.file) << "content of " << c.file;
        const WebReply reply = get(std::string("/") + c.file);
        EXPECT_EQ(reply.status, 200) << c.file;
        EXPECT_EQ(reply.contentType, c.type) << c.file;
        EXPECT_EQ(reply.body, std::string("content of ") + c.file);
    }
    EXPECT_EQ(get("/js/ServerFunctionExecutor.js").body, readFile(web / "js/ServerFunctionExecutor.js"));
    // %46 decodes to F, so the escaped name finds the executor script.
    EXPECT_EQ(get("/js/Server%46unctionExecutor.js").status, 200) << "percent-decoded names";
}

TEST_F(WebFolderTest, RefusedPathsFallThroughToTheRedirectHome) {
    std::ofstream(web / "leia.txt") << "not a listed extension";
    // Sets up a file link pointing outside, a folder link pointing outside, an unlisted extension
    // and a folder with a .html name, all of which must be refused.
    fs::create_symlink(temp / "segredo.js", web / "js/link.js");
    fs::create_directory_symlink(temp.path(), web / "fora");
    fs::create_directory(web / "pasta.html");
    // Every one of these ends in the redirect home: the Templates folder in any case or escaping,
    // '..' plain or escaped, escaped slashes and backslashes, a doubled leading slash, links out
    // of the folder, unlisted extensions, folders, missing files and an embedded NUL.
    const char* refused[] = {
        "/Templates/ServerFunctionInvoker.html",
        "/templates/ServerFunctionInvoker.html",
        "/TEMPLATES/ServerFunctionInvoker.html",
        "/%54emplates/ServerFunctionInvoker.html",
        "/js/../Templates/ServerFunctionInvoker.html",
        "/../segredo.js",
        "/%2e%2e/segredo.js",
        "/js/%2E%2E/%2e%2e/segredo.html",
        "/js%2f..%2f..%2fsegredo.js",
        "/js/..%5c..%5csegredo.js",
        "//etc/hostname.html",
        "/js/link.js",
        "/fora/segredo.js",
        "/leia.txt",
        "/pasta.html",
        "/js/",
        "/js",
        "/nao-existe.js",
        "/js/ServerFunctionExecutor.js%00.css",
    };
    for (const char* path : refused) {
        const WebReply reply = get(path);
        EXPECT_EQ(reply.status, 302) << path;
        EXPECT_EQ(reply.location, "/") << path;
        // The secret text must never appear in any redirect's body.
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << path;
    }
    // A link that stays inside the folder is followed.
    fs::create_symlink(web / "js/ServerFunctionExecutor.js", web / "js/dentro.js");
    EXPECT_EQ(get("/js/dentro.js").status, 200);
}

TEST_F(WebFolderTest, FilesAreNamedNotReadAndCarryValidatorsThatAnswer304) {
    const fs::path file = web / "css/velmar.css";
    const WebReply first = module.handle([] {
        WebRequest r;
        r.method = "GET";
        r.path = r.rawPath = "/css/velmar.css";
        return r;
    }());
    ASSERT_EQ(first.status, 200);
    // The reply names the canonical path to send from disk and carries no body of its own.
    EXPECT_EQ(first.arquivo, fs::canonical(file).string()) << "the file is sent from disk";
    EXPECT_TRUE(first.body.empty()) << "nothing of it is read into the reply";
    std::string etag, lastModified;
    for (const auto& [name, value] : first.headers) {
        if (name == "ETag")
            etag = value;
        if (name == "Last-Modified")
            lastModified = value;
    }
    ASSERT_FALSE(etag.empty());
    // 29 characters is the fixed length of the HTTP date form, as in Thu, 01 Jan 1970 00:00:00
    // GMT.
    ASSERT_EQ(lastModified.size(), 29u) << lastModified;
    EXPECT_TRUE(lastModified.ends_with(" GMT")) << lastModified;
    struct Case {
        const char* name;
        std::string ifNoneMatch, ifModifiedSince;
        int status;
    };
    // A matching ETag, even weak or inside a list, gives 304, and so does '*'. If-None-Match
    // outranks If-Modified-Since, so another ETag with the right date gives 200. The exact date
    // alone gives 304, and any other date gives 200.
    const Case cases[] = {
        {"the ETag", etag, "", 304},
        {"one of a list, weak", "\"x\", W/" + etag, "", 304},
        {"any", "*", "", 304},
        {"another ETag", "\"x\"", lastModified, 200},
        {"the date sent", "", lastModified, 304},
        {"another date", "", "Thu, 01 Jan 1970 00:00:00 GMT", 200},
        {"nothing", "", "", 200},
    };
    for (const Case& c : cases) {
        WebRequest r;
        r.method = "GET";
        r.path = r.rawPath = "/css/velmar.css";
        r.ifNoneMatch = c.ifNoneMatch;
        r.ifModifiedSince = c.ifModifiedSince;
        const WebReply reply = module.handle(r);
        EXPECT_EQ(reply.status, c.status) << c.name;
        // A 304 names no file to send.
        EXPECT_EQ(reply.arquivo.empty(), c.status == 304) << c.name;
    }
    // A changed file is a new ETag.
    std::ofstream(file, std::ios::app) << "/* more */";
    WebRequest again;
    again.method = "GET";
    again.path = again.rawPath = "/css/velmar.css";
    again.ifNoneMatch = etag;
    EXPECT_EQ(module.handle(again).status, 200);
}

TEST_F(WebFolderTest, ProxyIsWrittenWhenMissingOrOlderThanTheProgram) {
    const fs::path proxy = web / "js/serverfunctions.js";
    // The shipped folder has no proxy, so the first request generates one and writes it beside the
    // other scripts.
    ASSERT_FALSE(fs::exists(proxy));
    const WebReply first = get("/js/serverfunctions.js");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.contentType, "text/javascript");
    EXPECT_NE(first.body.find("function metodos(connectionInfo)"), std::string::npos);
    EXPECT_NE(
        first.body.find("this.listaOffline = function(nsLeitor, numeroSerie, usuarioID, nRele, releTempo, "
                        "texto, textoTempo, callback)"),
        std::string::npos);
    EXPECT_NE(first.body.find("var JSProxyClassList"), std::string::npos);
    EXPECT_EQ(readFile(proxy), first.body);

    // Newer than the program: kept as it is. Older: written afresh. Deleted: written again.
    std::ofstream(proxy) << "// edited";
    // The name is recognised without regard to case, and answered with the one proxy file.
    EXPECT_EQ(get("/js/ServerFunctions.JS").body, "// edited");
    EXPECT_EQ(get("/js/serverfunctions.js").body, "// edited");
    // Set an hour before the program's time, the edited copy counts as stale and is written
    // afresh.
    fs::last_write_time(proxy, fs::last_write_time(program) - std::chrono::hours(1));
    EXPECT_EQ(get("/js/serverfunctions.js").body, first.body);
    fs::remove(proxy);
    EXPECT_EQ(get("/js/serverfunctions.js").body, first.body);

    // Never written below templates/ or into a folder that is not there.
    EXPECT_EQ(get("/Templates/serverfunctions.js").status, 302);
    EXPECT_FALSE(fs::exists(web / "Templates/serverfunctions.js"));
    EXPECT_EQ(get("/nada/serverfunctions.js").status, 302);
    EXPECT_FALSE(fs::exists(web / "nada"));
}

// Every file below a folder, relative to it.
std::set<std::string> fileList(const fs::path& folder) {
    std::set<std::string> files;
    std::error_code ec;
    // The error_code overload turns a missing folder into an empty list instead of an exception.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        files.insert(entry.path().lexically_relative(folder).string());
    return files;
}

TEST_F(WebFolderTest, OtherSpellingsOfTheProxyAreAnsweredWithItAndWriteNothing) {
    const fs::path fallback = temp / "gerados";
    WebFileDispatcher withFallback{web, program, fallback};
    module.defineServicos(nullptr, &withFallback);
    const std::string expected = get("/js/serverfunctions.js").body;
    ASSERT_NE(expected.find("function metodos(connectionInfo)"), std::string::npos);
    // Snapshot taken after the web copy exists; any stray copy written for another spelling would
    // show up against it.
    const auto before = fileList(temp.path());
    const char* spellings[] = {
        "/js/ServerFunctions.js", "/js/SERVERFUNCTIONS.JS",  "/js/serverFunctions.Js",  "/serverfunctions.js",
        "/ServerFunctions.JS",    "/css/serverfunctions.js", "/CSS/serverfunctions.js",
    };
    for (const char* path : spellings) {
        const WebReply reply = get(path);
        // Spellings whose folder exists on disk get the proxy. CSS exists only in lower case, so
        // /CSS/... is redirected.
        if (fs::is_directory(web / fs::path(path).parent_path().relative_path())) {
            EXPECT_EQ(reply.status, 200) << path;
            EXPECT_EQ(reply.contentType, "text/javascript") << path;
            EXPECT_EQ(reply.body, expected) << path;
        } else {
            EXPECT_EQ(reply.status, 302) << path;
        }
    }
    // The same with the web folder unable to take the file: the copy below the fallback folder.
    fs::remove(web / "js/serverfunctions.js");
    // A folder holding a file sits where the pid-named temporary file would be written. Writing
    // into js then fails, and the fallback copy is served instead.
    const fs::path obstacle = web / ("js/.serverfunctions.js." + std::to_string(::getpid()) + ".tmp");
    fs::create_directory(obstacle);
    std::ofstream(obstacle / "x") << "keeps the folder from being removed";
    EXPECT_EQ(get("/js/serverfunctions.js").body, expected);
    const auto withCopy = fileList(temp.path());
    for (const char* path : spellings)
        get(path);
    // Serving the other spellings while the web copy is missing adds no files.
    EXPECT_EQ(fileList(temp.path()), withCopy);
    fs::remove_all(obstacle);
    ASSERT_EQ(get("/js/serverfunctions.js").body, expected);
    fs::remove_all(fallback);
    // Once the fallback is removed the tree matches the snapshot again, so nothing else was
    // written anywhere.
    EXPECT_EQ(fileList(temp.path()), before);
}

TEST_F(WebFolderTest, ProxyGoesToTheFallbackFolderWhenTheWebFolderCannotTakeIt) {
    const std::string expected = get("/js/serverfunctions.js").body;
    fs::remove(web / "js/serverfunctions.js");
    // Something in the way of the file being written (an installed folder is read-only; a test running
    // as root cannot make one, so a folder takes the temporary file's name).
    const fs::path obstacle = web / ("js/.serverfunctions.js." + std::to_string(::getpid()) + ".tmp");
    fs::create_directory(obstacle);
    std::ofstream(obstacle / "x") << "keeps the folder from being removed";
    WebFileDispatcher withFallback{web, program, temp / "gerados"};
    WebRequest r;
    r.rawPath = r.path = "/js/serverfunctions.js";
    // The dispatcher is called directly, without the module; its optional is empty when it does
    // not serve the path.
    auto served = withFallback.serve(r);
    if (served)
        *served = sent(std::move(*served));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->contentType, "text/javascript");
    EXPECT_EQ(served->body, expected);
    // The fallback keeps the relative path js/serverfunctions.js below its own folder.
    EXPECT_EQ(readFile(temp / "gerados/js/serverfunctions.js"), expected);
    EXPECT_FALSE(fs::exists(web / "js/serverfunctions.js"));
    // Without a fallback the request falls through.
    EXPECT_EQ(get("/js/serverfunctions.js").status, 302);
}

TEST_F(WebFolderTest, ConcurrentRequestsForAMissingProxyAllGetTheWholeFile) {
    const std::string expected = get("/js/serverfunctions.js").body;
    // Three rounds of eight simultaneous requests for a deleted proxy; every body must be the
    // whole file, never a partial write.
    for (int round = 0; round < 3; ++round) {
        fs::remove(web / "js/serverfunctions.js");
        std::vector<std::thread> threads;
        std::vector<std::string> bodies(8);
        for (std::size_t i = 0; i < bodies.size(); ++i)
            threads.emplace_back([&, i] { bodies[i] = get("/js/serverfunctions.js").body; });
        for (auto& t : threads)
            t.join();
        for (const auto& b : bodies)
            EXPECT_EQ(b, expected);
    }
    // No temporary file may be left in js once the writers finish.
    for (const auto& entry : fs::directory_iterator(web / "js"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
