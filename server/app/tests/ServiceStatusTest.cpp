// The service manager's notifications received on a datagram socket of the test's own, as the manager
// would receive them.
#include "app/ServiceStatus.h"
#include "app/ServiceNotifier.h"
#include "base/HeadlessMainLoop.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>

using namespace velmar;
using namespace std::chrono_literals;

namespace {

// A datagram socket bound to a path or an abstract name ("@..."), as NOTIFY_SOCKET names it.
class NotifySocket {
public:
    // Binds a Unix datagram socket. A leading '@' is replaced by a NUL byte, which selects Linux's
    // abstract namespace. The address length counts only the name's bytes, so no trailing NUL
    // becomes part of an abstract name.
    explicit NotifySocket(std::string name) : name_(std::move(name)) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name_.data(), name_.size());
        if (a.sun_path[0] == '@')
            a.sun_path[0] = '\0';
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a),
                        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size())) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    const std::string& name() const { return name_; }
    // The next message; nullopt when none came within timeout (zero: only one already there).
    std::optional<std::string> receive(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        // poll returns 0 on timeout and -1 on error; both give nullopt. A zero timeout only checks
        // what is already queued.
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n < 0 ? std::nullopt : std::optional(std::string(buf, static_cast<std::size_t>(n)));
    }

private:
    std::string name_;
    int fd_ = -1;
    bool bound_ = false;
};

struct ServiceStatusTest : ::testing::Test {
    velmar::testing::TempFolder dir{"notify"};
    NotifySocket socket{(dir / "notify").string()};
    HeadlessMainLoop loop;
    // The text the status callback returns. Tests change it through the loop, so it is written on
    // the same thread that reads it.
    std::string state = "Servidor central: desconectado; controladores: 0";

    // The loop starts only after the bind is confirmed, so a failed bind ends the test before
    // anything is sent.
    void SetUp() override {
        ASSERT_TRUE(socket.bound());
        loop.start();
    }
    void TearDown() override { loop.stop(); }
};

TEST_F(ServiceStatusTest, MessagesReachAPathOrAnAbstractSocketAndNothingIsSentWithoutOne) {
    // With 0us as the interval, only the explicitly sent message is expected on the socket.
    EXPECT_TRUE(ServiceNotifier(socket.name(), 0us).send("READY=1"));
    EXPECT_EQ(socket.receive(5s), "READY=1");
    // The pid makes the abstract name unique to this process, since abstract names are not removed
    // along with the temporary folder.
    NotifySocket abstrato("@velmar-notify-" + std::to_string(::getpid()));
    ASSERT_TRUE(abstrato.bound());
    EXPECT_TRUE(ServiceNotifier(abstrato.name(), 0us).send("STOPPING=1"));
    EXPECT_EQ(abstrato.receive(5s), "STOPPING=1");
    // No manager, or a name that is no socket address: nothing is sent, nothing fails.
    for (const char* nome : {"", "relativo/notify"})
        EXPECT_FALSE(ServiceNotifier(nome, 0us).send("READY=1")) << nome;
}

TEST_F(ServiceStatusTest, TheWatchdogIntervalIsTakenOnlyWhenItIsMeantForThisProcess) {
    struct Caso {
        const char* usec;
        std::string pid;
        std::chrono::microseconds esperado;
    };
    // WATCHDOG_USEC is taken when WATCHDOG_PID is absent or equals this process. Another pid, a
    // non-number or zero all give 0us.
    const Caso casos[] = {{"2000000", "", 2s},
                          {"2000000", std::to_string(::getpid()), 2s},
                          {"2000000", std::to_string(::getpid() + 1), 0us},
                          {"x", "", 0us},
                          {"0", "", 0us}};
    for (const Caso& caso : casos) {
        ::setenv("WATCHDOG_USEC", caso.usec, 1);
        if (caso.pid.empty())
            ::unsetenv("WATCHDOG_PID");
        else
            ::setenv("WATCHDOG_PID", caso.pid.c_str(), 1);
        EXPECT_EQ(ServiceNotifier::fromEnvironment().watchdogInterval(), caso.esperado)
            << caso.usec << " " << caso.pid;
    }
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
}

TEST_F(ServiceStatusTest, ReadyComesFromTheLoopWithTheStateAndStatusOnlyWhenItChanges) {
    // The lambda supplies the STATUS text. start sends READY together with the first state.
    ServiceStatus status(ServiceNotifier(socket.name(), 0us), loop, [this] { return state; });
    status.start();
    EXPECT_EQ(socket.receive(10s), "READY=1\nSTATUS=" + state);
    // The state is unchanged, so this tick sends only WATCHDOG=1. After the change below, the next
    // tick adds the new STATUS.
    status.tick();
    EXPECT_EQ(socket.receive(10s), "WATCHDOG=1");
    // The change runs on the loop thread, where the status text is read.
    loop.invoke([this] { state = "Servidor central: conectado; controladores: 2"; });
    status.tick();
    EXPECT_EQ(socket.receive(10s), "WATCHDOG=1\nSTATUS=" + state);
    status.stopping();
    EXPECT_EQ(socket.receive(10s), "STOPPING=1");
}

TEST_F(ServiceStatusTest, AStuckLoopSendsNoWatchdogAndOneComesWhenItRunsAgain) {
    ServiceStatus status(ServiceNotifier(socket.name(), 0us), loop, [this] { return state; });
    status.tick();
    ASSERT_EQ(socket.receive(10s), "WATCHDOG=1\nSTATUS=" + state);
    std::promise<void> release;
    std::promise<void> stuck;
    // Holds the loop thread inside a posted task until release is set. stuck tells the test that
    // the loop has entered the task.
    loop.post([&] {
        stuck.set_value();
        release.get_future().wait();
    });
    stuck.get_future().wait();
    // Only the loop sends, and it is held: however often the thread asks, nothing goes out.
    for (int i = 0; i < 5; ++i)
        status.tick();
    // Nothing arrives while the loop is held: the ticks only make requests, and sending happens on
    // the loop.
    EXPECT_EQ(socket.receive(0ms), std::nullopt);
    release.set_value();
    ASSERT_TRUE(loop.invoke([] {})); // runs after what the ticks queued
    // Five ticks made while the loop was held must produce exactly one WATCHDOG=1, so requests are
    // merged rather than queued one per tick.
    EXPECT_EQ(socket.receive(0ms), "WATCHDOG=1") << "a stuck loop's requests did not come through";
    EXPECT_EQ(socket.receive(0ms), std::nullopt) << "the requests of a stuck loop piled up";
}

TEST_F(ServiceStatusTest, TheWatchdogThreadAsksAtHalfTheManagersInterval) {
    // With a 100ms manager interval, the thread started by start asks every 50ms. The state never
    // changes, so each following message must be a bare WATCHDOG=1.
    ServiceStatus status(ServiceNotifier(socket.name(), 100ms), loop, [this] { return state; });
    status.start();
    EXPECT_EQ(socket.receive(10s), "READY=1\nSTATUS=" + state);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(socket.receive(10s), "WATCHDOG=1") << i;
}

} // namespace
