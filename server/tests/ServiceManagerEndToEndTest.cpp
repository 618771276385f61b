// The program under a service manager that wants notifications and a watchdog: the messages received
// on a datagram socket of the test's own, as the manager receives them.
#include "ProgramProcess.h"
#include "testing/RawConnection.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace std::chrono_literals;
using velmar::testing::ProgramProcess;

namespace {

// Waits up to timeout for one datagram and returns it, up to 4096 bytes. It gives nullopt on a
// timeout, a poll error or a failed recv.
std::optional<std::string> receive(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n < 0 ? std::nullopt : std::optional(std::string(buf, static_cast<std::size_t>(n)));
}

TEST(ServiceManagerEndToEnd, ReadyAfterTheListenerAcceptsThenTheWatchdogAndStoppingOnSigterm) {
    velmar::testing::TempFolder dir{"notify-e2e"};
    std::filesystem::create_directories(dir / "VelmarSrv");
    std::ofstream(dir / "VelmarSrv/config.ini") << "[CONFIG]\nUSAR_PROXY=0\n";
    const std::string path = (dir / "notify").string();
    // The test plays the manager: a datagram Unix socket bound to a path inside the temporary
    // folder. strncpy leaves the last byte of the zeroed sun_path as its terminator.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Closes the socket on every way out of the test, including an ASSERT that returns early.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};

    // The program inherits what the manager would set; the test's own process keeps none of it.
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    ::setenv("WATCHDOG_USEC", "200000", 1);
    // The child is started while both variables are set, so it inherits them; they are removed
    // right after.
    ProgramProcess program(
        {"--headless", "--simulate", "--http-port", "0", "--sim-port", "0", "--data-dir", dir.str()});
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");

    // The first message must be READY=1 together with a status line that reports zero controllers.
    const auto ready = receive(fd, 60s);
    ASSERT_TRUE(ready.has_value()) << program.output() << program.errors();
    EXPECT_TRUE(ready->starts_with("READY=1\nSTATUS=Servidor central: ")) << *ready;
    EXPECT_NE(ready->find("controladores: 0"), std::string::npos) << *ready;
    // Ready means the listener already accepts.
    const int port = program.httpPort();
    ASSERT_GT(port, 0);
    velmar::testing::RawConnection c("127.0.0.1", port);
    ASSERT_TRUE(c.connected());
    // One request answered right after READY shows the listener was already accepting.
    ASSERT_TRUE(c.send(velmar::testing::postRequest("/metodos/comando", "numeroSerie=x")));
    EXPECT_TRUE(c.readResponse(10s).has_value());

    // WATCHDOG_USEC asked for a 200 ms interval. Three watchdog messages in a row must each arrive
    // within 30 s.
    for (int i = 0; i < 3; ++i) {
        const auto ping = receive(fd, 30s);
        ASSERT_TRUE(ping.has_value()) << "no watchdog message " << i;
        EXPECT_TRUE(ping->starts_with("WATCHDOG=1")) << *ping;
    }
    program.signal(SIGTERM);
    // After SIGTERM the loop skips any other messages, such as late watchdog pings, until
    // STOPPING=1 arrives. It gives up after 30 s of silence.
    bool stopping = false;
    while (!stopping)
        if (const auto m = receive(fd, 30s))
            stopping = *m == "STOPPING=1";
        else
            break;
    EXPECT_TRUE(stopping) << "no STOPPING=1 on SIGTERM";
    EXPECT_EQ(program.waitForExit(20s), 0) << program.errors();
}

} // namespace
