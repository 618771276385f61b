// Starts velmarsrv as a child process with its output captured, for end-to-end tests.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmar::testing {

class ProgramProcess {
public:
    // Starts the program with these arguments (argv[0] is added).
    explicit ProgramProcess(const std::vector<std::string>& args);
    ~ProgramProcess(); // kills the program if it still runs

    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Waits until standard output holds text; false on time-out or when the program ended first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    void signal(int sig);
    // Waits for the program to end; the exit status, or -1 on time-out (the program then still runs).
    int waitForExit(std::chrono::milliseconds timeout);

    // The program's process id (its /proc entry, for memory figures).
    int pid() const { return static_cast<int>(pid_); }
    const std::string& output() const { return out_; }
    const std::string& errors() const { return err_; }

private:
    void pump(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    int status_ = -1;
};

} // namespace velmar::testing
