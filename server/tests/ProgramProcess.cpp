// Starts velmarsrv as a child process with its output captured.
#include "ProgramProcess.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace velmar::testing {

// O_CLOEXEC keeps the pipe ends out of the executed program; dup2 onto 1 and 2 makes copies
// without that flag, so only standard output and error reach it.
ProgramProcess::ProgramProcess(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VELMARSRV_PATH));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VELMARSRV_PATH, argv.data());
        // Reached only if execv fails; 127 is the shell's status for a command that could not be
        // run, and _exit skips the parent's atexit handlers and stdio buffers copied into the
        // child.
        _exit(127);
    }
    // Closing the write ends here lets reads see end of file once the child is gone.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

ProgramProcess::~ProgramProcess() {
    // status_ < 0 means the child has not been reaped; it is killed and waited for so no zombie
    // remains.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

void ProgramProcess::pump(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    // When nothing is ready within the timeout, or poll fails, the buffers stay as they are.
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0)
        return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        // POLLHUP is taken too, so data left after the child closed its end is still read; at most
        // 4096 bytes per stream per call.
        if (fds[i].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        }
    }
}

bool ProgramProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Once the child is reaped, one last 50 ms pump collects what it wrote before ending, and
        // the answer rests on that.
        if (status_ < 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
            pump(std::chrono::milliseconds(50));
            return out_.find(text) != std::string::npos;
        }
        pump(std::chrono::milliseconds(20));
    }
    return true;
}

int ProgramProcess::reportedPort(const std::string& label) const {
    const auto at = out_.find(label);
    if (at == std::string::npos)
        return -1;
    const auto start = at + label.size();
    auto end = start;
    while (end < out_.size() && out_[end] >= '0' && out_[end] <= '9')
        ++end;
    // The label must be followed by one to five digits and then one more character, so "porta
    // 8080\n" gives 8080 while "porta 80" at the very end of the buffer, possibly still being
    // written, gives -1.
    if (end == start || end == out_.size() || end - start > 5)
        return -1;
    return std::stoi(out_.substr(start, end - start));
}

int ProgramProcess::waitForPort(const std::string& label, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reportedPort(label) < 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        if (status_ < 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
            pump(std::chrono::milliseconds(50));
            return reportedPort(label);
        }
        pump(std::chrono::milliseconds(20));
    }
    return reportedPort(label);
}

std::vector<std::string> ProgramProcess::simulatedArgs(const std::string& dataDir) {
    // Port 0 lets the program take free ports, which are then read back from its log.
    return {"--headless", "--simulate", "--http-port", "0", "--sim-port", "0", "--data-dir", dataDir};
}

bool ProgramProcess::waitForSimulatedPorts(int& http, int& simulator, std::chrono::milliseconds timeout) {
    // The simulator line is awaited first; each port is then read with the same timeout.
    if (!waitForOutput("Simulador em", timeout))
        return false;
    http = httpPort(timeout);
    simulator = simulatorPort(timeout);
    return http > 0 && simulator > 0;
}

void ProgramProcess::signal(int sig) {
    // Only a child not yet reaped is signalled, since its pid may be reused once waitpid has
    // collected it.
    if (status_ < 0)
        kill(pid_, sig);
}

int ProgramProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_)
            break;
        // waitpid with WNOHANG returns 0 while the child runs; status_ stays -1 so this loop and
        // the other methods still treat it as running.
        status_ = -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        pump(std::chrono::milliseconds(10));
    }
    // A final non-blocking pump picks up output already waiting; the result is the exit code, or
    // 128 plus the signal number, so SIGKILL (9) gives 137.
    pump(std::chrono::milliseconds(0));
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

} // namespace velmar::testing
