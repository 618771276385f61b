// The crash tests' child process: started with one argument, left to run until it has written "ABERTO"
// (its files are open) and then for a random 0 to 40 ms, and killed with SIGKILL.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>

namespace velmar::testing {

// Returns everything the child wrote to its standard output, the lines written just before the kill
// included; fails the test when the child writes nothing within 20 s or ends on its own.
inline std::string runUntilKilled(const std::string& program, const std::string& argument,
                                  std::mt19937& chance) {
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe for the child";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        ::execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string output;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<std::chrono::steady_clock::time_point> killAt;
    std::uniform_int_distribution<int> delay(0, 40);
    for (bool ended = false; !ended;) {
        const auto now = std::chrono::steady_clock::now();
        if (killAt && now >= *killAt)
            break;
        if (now >= limit) {
            ADD_FAILURE() << "the child wrote nothing in 20 s";
            break;
        }
        pollfd pfd{channel[0], POLLIN, 0};
        ::poll(&pfd, 1, 1);
        if (pfd.revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            const ssize_t n = ::read(channel[0], buf, sizeof buf);
            if (n <= 0)
                ended = true;
            else
                output.append(buf, static_cast<std::size_t>(n));
        }
        if (!killAt && output.find("ABERTO") != std::string::npos)
            killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay(chance));
    }
    ::kill(pid, SIGKILL);
    // Whatever was acknowledged before the kill is still in the pipe.
    char buf[4096];
    ssize_t n;
    while ((n = ::read(channel[0], buf, sizeof buf)) > 0)
        output.append(buf, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
    return output;
}

} // namespace velmar::testing
