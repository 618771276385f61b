// A headless Chromium driven over its DevTools protocol (the pipe form: JSON messages ended by NUL on
// file descriptors 3 and 4), for the tests that drive the program's pages as a person would.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the browser inherits the test's environment.
extern char** environ;

namespace velmar::testing {

using namespace std::chrono_literals;

// The system's Chromium on PATH; empty when there is none.
inline std::string findChromium() {
    // Every PATH directory is tried for "chromium" before any is tried for "chromium-browser"; the
    // first executable file found wins.
    for (const char* name : {"chromium", "chromium-browser"}) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t pos = 0;
        // Using <= makes the entry after the last colon get tried. "a::b" yields "a", "" and "b";
        // the empty entry gives the bare name, relative to the working directory.
        while (pos <= dirs.size()) {
            // find returns npos for the last entry; min clamps it to the end of the string.
            const std::size_t colon = std::min(dirs.find(':', pos), dirs.size());
            const std::filesystem::path candidate =
                std::filesystem::path(dirs.substr(pos, colon - pos)) / name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
            pos = colon + 1;
        }
    }
    return {};
}

// One headless browser with its own temporary profile, and its DevTools pipe.
class Browser {
public:
    // The browser's own messages go to log (they are many, and rarely about the page).
    Browser(const std::string& binary, const std::filesystem::path& profile,
            const std::filesystem::path& log) {
        int toBrowser[2], fromBrowser[2];
        // On failure pid_ stays -1, so running() reports false.
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipes are close-on-exec so the parent's ends do not leak into the browser. The
        // descriptors made by dup2 do not carry that flag, so 3 and 4 survive the exec.
        posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        // Standard output is opened on the log file, and standard error is then made a copy of it.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::vector<std::string> args = {binary,
                                               "--headless",
                                               "--no-sandbox",
                                               "--disable-gpu",
                                               "--disable-dev-shm-usage",
                                               "--disable-background-networking",
                                               "--disable-component-update",
                                               "--disable-sync",
                                               "--disable-extensions",
                                               "--no-first-run",
                                               "--no-default-browser-check",
                                               "--user-data-dir=" + profile.string(),
                                               "--remote-debugging-pipe",
                                               "about:blank"};
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        out_ = toBrowser[1];
        in_ = fromBrowser[0];
    }
    // Asks the browser to stop, checks up to 100 times at 50 ms (about 5 s), then kills it and
    // waits for it.
    ~Browser() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        ::close(out_);
        ::close(in_);
    }
    // True only if the spawn succeeded; it does not check whether the browser is still alive.
    bool running() const { return pid_ > 0; }

    // Sends one command and waits for its answer; error filled when there is none.
    nlohmann::json call(const std::string& method, const nlohmann::json& params,
                        const std::string& session = {}, std::chrono::milliseconds timeout = 20s) {
        // Ids start at 1 and rise with each call; the answer is matched on this id.
        nlohmann::json message = {{"id", ++lastId_}, {"method", method}, {"params", params}};
        if (!session.empty())
            message["sessionId"] = session;
        const std::string text = message.dump() + std::string(1, '\0');
        if (::write(out_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return nlohmann::json{{"error", "cannot write to the browser"}};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // One read can bring several messages, or part of one; complete ones are taken in turn
            // and any rest is kept for later calls.
            const auto nul = pending_.find('\0');
            if (nul != std::string::npos) {
                // Parsing without exceptions yields a non-object on bad text, which the id check
                // then skips.
                const nlohmann::json answer = nlohmann::json::parse(pending_.substr(0, nul), nullptr, false);
                pending_.erase(0, nul + 1);
                // Events carry no id and read as 0, which never equals lastId_ because it is at
                // least 1.
                if (answer.is_object() && answer.value("id", 0) == lastId_)
                    return answer;
                continue; // an event, or an answer to something else
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return nlohmann::json{{"error", "no answer to " + method}};
            pollfd p{in_, POLLIN, 0};
            // A poll timeout or interruption loops back so the deadline is checked again.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(in_, buffer, sizeof buffer);
            // Zero bytes means the browser closed its end of the pipe.
            if (n <= 0)
                return nlohmann::json{{"error", "the browser closed its pipe"}};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int lastId_ = 0;
    // Bytes read but not yet split into messages; they carry over between calls.
    std::string pending_;
};

} // namespace velmar::testing
