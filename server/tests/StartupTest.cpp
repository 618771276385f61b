/*
 * Starts the program as a child process on a fresh temporary data folder and checks its startup
 * from outside: the first numbered log line, a clean exit on SIGTERM and SIGINT, the settings it
 * writes to config.ini, failure when the data folder cannot be created, and --version or an
 * unknown option. The last test checks through the child's memory maps and a fake X display that
 * the service mode loads no Qt and never connects to a display, while the window mode does. EnvVar
 * scopes environment changes to the children started while it lives.
 */
#include "ProgramProcess.h"
#include "config/IniFile.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmar::testing::ProgramProcess;

namespace {

// Each test gets its own temporary folder holding a config.ini that sets only PORTA_TCP=0.
struct StartupTest : ::testing::Test {
    velmar::testing::TempFolder tmp{"startup"};
    fs::path dir = tmp.path();
    void SetUp() override {
        // Port 0 is no port: the listener reports it and the program goes on, whatever this
        // machine has on 8080.
        fs::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini") << "[CONFIG]\nPORTA_TCP=0\n";
    }
};

} // namespace

TEST_F(StartupTest, HeadlessStartWritesConfigLogsNumberedLinesAndStopsOnSignal) {
    // Both signals run in turn on the same folder, so the second start reads the config.ini the
    // first one wrote.
    for (int sig : {SIGTERM, SIGINT}) {
        ProgramProcess program({"--headless", "--data-dir", dir.string()});
        ASSERT_TRUE(program.waitForOutput("Korvenhall - Velmar vr.:", 20s))
            << program.output() << program.errors();
        // The log must begin with line number 1, a two-digit date and time, and a version made of
        // three numbers.
        EXPECT_TRUE(std::regex_search(
            program.output(),
            std::regex(R"(^1 -\d\d/\d\d/\d\d \d\d:\d\d:\d\d - Korvenhall - Velmar vr\.:\d+\.\d+\.\d+)")))
            << program.output();
        program.signal(sig);
        // How fast it stops is a benchmark's matter; here it must stop, and cleanly.
        EXPECT_EQ(program.waitForExit(60s), 0) << program.errors();
    }
    // After both runs the preset PORTA_TCP must be kept, and the program must have added
    // CONEXAO_TIMEOUT=4500 and PROTECAO/SENHA_CONFIG of its own.
    const auto ini = velmar::IniFile((dir / "VelmarSrv/config.ini").string()).load();
    EXPECT_EQ(ini.get("CONFIG", "PORTA_TCP"), "0");
    EXPECT_EQ(ini.get("CONFIG", "CONEXAO_TIMEOUT"), "4500");
    EXPECT_TRUE(ini.hasKey("PROTECAO", "SENHA_CONFIG"));
}

TEST_F(StartupTest, UnwritableDataFolderEndsWithMessageAndFailure) {
    // A regular file named "file" makes dir/file/data impossible to create, because one part of
    // that path is not a folder.
    fs::create_directories(dir);
    { std::ofstream blocker(dir / "file"); }
    ProgramProcess program({"--headless", "--data-dir", (dir / "file/data").string()});
    EXPECT_NE(program.waitForExit(20s), 0);
    EXPECT_NE(program.errors().find("Erro ao criar o caminho"), std::string::npos) << program.errors();
}

// --version must exit with 0 and print the program's name, and an unknown option must exit with a
// non-zero status.
TEST_F(StartupTest, VersionAndBadOption) {
    ProgramProcess version({"--version"});
    EXPECT_EQ(version.waitForExit(20s), 0);
    EXPECT_NE(version.output().find("VelmarSrv 0"), std::string::npos) << version.output();
    ProgramProcess bad({"--no-such-option"});
    EXPECT_NE(bad.waitForExit(20s), 0);
}

namespace {

// Sets or removes an environment variable for the programs this test starts, and restores it.
class EnvVar {
public:
    // The earlier value is saved if there was one, and a null value removes the variable. name_
    // keeps only the pointer, so the name must outlive the object; the tests pass string literals.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// An X display nobody else uses: the abstract socket that X clients try first. Counts connections.
class FakeDisplay {
public:
    FakeDisplay() {
        // The display numbers start at an offset taken from the pid, inside 400..899, and go up to
        // 1399, stopping at the first that binds and listens. For pid 1234, 1234 % 500 = 234, so
        // the search starts at :634.
        for (int n = 400 + ::getpid() % 500; n < 1400 && fd_ < 0; ++n) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            // The name goes into the abstract namespace: sun_path[0] stays zero from addr{}, the
            // path follows it, and the length counts that leading zero plus the path, with no
            // terminator.
            std::memcpy(addr.sun_path + 1, path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 && ::listen(fd, 8) == 0) {
                fd_ = fd;
                name_ = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
    }
    ~FakeDisplay() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    const std::string& name() const { return name_; }
    // A zero-timeout poll on a listening socket reports readable while a connection is pending.
    // Nothing ever accepts it, so once a client has connected this stays true.
    bool connected() {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    std::string name_;
};

// Reads the child's whole /proc maps file, where every shared library it has loaded appears.
std::string mappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(maps), {});
}

} // namespace

// The service mode needs no display: with none at all the program runs as a service, and with
// --headless it never connects to the one named.
TEST_F(StartupTest, ServiceModeServesWithoutDisplayAndWithoutQtPlatformPlugin) {
    FakeDisplay fake;
    ASSERT_FALSE(fake.name().empty());
    struct Caso {
        const char* display;
        bool headlessFlag;
    };
    // Case one has no DISPLAY and no --headless; case two has the fake DISPLAY together with
    // --headless. WAYLAND_DISPLAY is removed in both.
    for (const Caso caso : {Caso{nullptr, false}, Caso{fake.name().c_str(), true}}) {
        SCOPED_TRACE(caso.display ? caso.display : "no DISPLAY");
        EnvVar display("DISPLAY", caso.display);
        EnvVar wayland("WAYLAND_DISPLAY", nullptr);
        std::vector<std::string> args{"--data-dir", dir.string(), "--http-port", "0"};
        if (caso.headlessFlag)
            args.push_back("--headless");
        ProgramProcess program(args);
        const int port = program.httpPort(20s);
        ASSERT_GT(port, 0) << program.output() << program.errors();
        velmar::testing::TestClient client("127.0.0.1", port);
        const auto reply = client.Get("/");
        ASSERT_TRUE(reply) << program.errors();
        EXPECT_EQ(reply->status, 200);
        // The maps are read only after a request was served, so the startup is complete by then.
        const std::string maps = mappedFiles(program.pid());
        EXPECT_EQ(maps.find("plugins/platforms"), std::string::npos) << "a Qt platform plugin is loaded";
        EXPECT_EQ(maps.find("libQt6"), std::string::npos) << "Qt is loaded";
        EXPECT_FALSE(fake.connected()) << "the service mode connected to the display";
        EXPECT_EQ(program.errors().find("qt."), std::string::npos) << program.errors();
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitForExit(10s), 0) << program.errors();
    }
    // The check itself sees a connection: the window mode does connect to that display.
    EnvVar display("DISPLAY", fake.name().c_str());
    ProgramProcess window({"--data-dir", dir.string()});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fake.connected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fake.connected());
    window.signal(SIGKILL);
    window.waitForExit(10s);
}
