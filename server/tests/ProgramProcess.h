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
    // Waits until standard output (the log) names a port right after label, and returns it; -1 on
    // time-out or when the program ended first. Started with port 0, the program names the one it took.
    int waitForPort(const std::string& label, std::chrono::milliseconds timeout);
    // "Servidor HTTP ativo na porta N" and "Simulador em http://127.0.0.1:N/sim/".
    int httpPort(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return waitForPort("Servidor HTTP ativo na porta ", timeout);
    }
    int simulatorPort(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return waitForPort("Simulador em http://127.0.0.1:", timeout);
    }
    // The arguments every simulated end-to-end run starts with: no window, simulated devices, HTTP and
    // simulator ports of the program's choosing, its files below dataDir.
    static std::vector<std::string> simulatedArgs(const std::string& dataDir);
    // Waits until the simulator is up, then reads back the two ports the program took; false on
    // time-out or when the program ended first.
    bool waitForSimulatedPorts(int& http, int& simulator,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void signal(int sig);
    // Waits for the program to end; the exit status, or -1 on time-out (the program then still runs).
    int waitForExit(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }
    const std::string& output() const { return out_; }
    const std::string& errors() const { return err_; }

private:
    void pump(std::chrono::milliseconds timeout);
    // The port after label once its line is complete, else -1.
    int reportedPort(const std::string& label) const;

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    int status_ = -1;
};

} // namespace velmar::testing
