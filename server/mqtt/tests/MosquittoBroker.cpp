// Test support: a real broker and a subscriber.
#include "MosquittoBroker.h"

#include "testing/WaitUntil.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace velmar::testing {

namespace {

// Binds a loopback socket to port 0 so the kernel assigns a free port, reads that port back with
// getsockname, then closes the socket so the broker can take it. Something else may grab the port
// in between; launch notices this when the broker exits.
int portFromSystem() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no loopback port for the broker");
    ::close(fd);
    return ntohs(a.sin_port);
}

// Returns the whole file as one string. A log that does not exist yet reads as empty, so the
// readiness check in launch just keeps polling.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

MosquittoBroker::MosquittoBroker() {
    startOnSomePort();
}

MosquittoBroker::MosquittoBroker(const std::string& certificatePem, const std::string& keyPem) {
    // The certificate and key are written into the temporary folder. tlsLines_ must be set before
    // startOnSomePort runs, because every launch copies it into the broker's config.
    const std::string cert = (folder_.path() / "broker-cert.pem").string();
    const std::string key = (folder_.path() / "broker-key.pem").string();
    std::ofstream(cert) << certificatePem;
    std::ofstream(key) << keyPem;
    tlsLines_ = "certfile " + cert + "\nkeyfile " + key + "\n";
    startOnSomePort();
}

MosquittoBroker::MosquittoBroker(const Account& account) {
    const std::string file = (folder_.path() / "passwords").string();
    // A child process runs mosquitto_passwd to create the password file (-c), taking the password
    // from the command line (-b). Exit code 127 marks a failed exec, and the parent's status check
    // turns any failure into an exception.
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::execl(MOSQUITTO_PASSWD, "mosquitto_passwd", "-c", "-b", file.c_str(), account.user.c_str(),
                account.password.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("mosquitto_passwd failed");
    // When authLines_ is non-empty, launch writes it in place of "allow_anonymous true", so only
    // this account gets in.
    authLines_ = "allow_anonymous false\npassword_file " + file + "\n";
    startOnSomePort();
}

// Each attempt asks the system for a fresh port. launch returns false when the broker exits or
// never reports that it runs, so up to five ports are tried before giving up.
void MosquittoBroker::startOnSomePort() {
    for (int attempt = 0; attempt < 5; ++attempt)
        if (launch(portFromSystem()))
            return;
    throw std::runtime_error("mosquitto did not start on any of 5 ports");
}

MosquittoBroker::~MosquittoBroker() {
    stop();
}

// Reuses port_ from the last successful launch, so existing clients and the saved persistence
// files still match. Unlike the constructors, it never tries another port.
void MosquittoBroker::start() {
    if (!launch(port_))
        throw std::runtime_error("mosquitto did not start again on port " + std::to_string(port_));
}

bool MosquittoBroker::launch(int port) {
    // Each launch gets its own numbered conf and log (broker1, broker2, ...), so a restart cannot
    // find the readiness line in an earlier run's log.
    const std::string base = (folder_.path() / ("broker" + std::to_string(++launches_))).string();
    const std::string conf = base + ".conf", log = base + ".log";
    {
        // The stream is scoped so the file is flushed and closed before the child process reads
        // it.
        std::ofstream c(conf);
        // persistence_location is the same folder on every launch, so what the broker saved when
        // stopped is loaded again by start().
        c << "listener " << port << " 127.0.0.1\n"
          << tlsLines_ << (authLines_.empty() ? "allow_anonymous true\n" : authLines_) << "persistence true\n"
          << "persistence_location " << folder_.path().string()
          << "/\n"
          // Run as root (CI), the broker would become the user "mosquitto", which cannot write here.
          << "user root\n"
          << "log_dest stderr\n" // unbuffered: the line saying it listens is there at once
          << "log_type all\n";
    }
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // In the child, stdout and stderr are redirected to the log that the parent polls. If the log
    // cannot be opened, readiness never shows and the wait times out.
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl(MOSQUITTO_BROKER, "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Written once every listener is open; a port it could not take makes it exit instead.
    const std::string listening = " running";
    bool exited = false;
    // The predicate ends the wait when the child has exited (reaped here with WNOHANG) or when the
    // log shows the running line. The exited flag tells the two cases apart afterwards.
    const bool ready = waitUntil(
        [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return true;
            }
            return readFile(log).find(listening) != std::string::npos;
        },
        std::chrono::seconds(10));
    if (exited || !ready) {
        // A child that already exited was reaped inside the predicate. Only a broker still running
        // after the timeout is killed and reaped here.
        if (!exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        return false;
    }
    // port_ and pid_ change only on success, so a failed attempt leaves the previous values for
    // stop and start.
    port_ = port;
    pid_ = pid;
    return true;
}

void MosquittoBroker::stop() {
    // A pid_ of -1 means no broker runs, so the call from the destructor after an explicit stop
    // does nothing.
    if (pid_ < 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

Subscriber::Subscriber(int port, const std::string& filter, const std::string& persistentId,
                       const std::string& caFile) {
    static std::once_flag once;
    // mosquitto_lib_init runs once per process, however many subscribers are made.
    std::call_once(once, [] { mosquitto_lib_init(); });
    // An empty persistentId lets the library choose a client id with a clean session. A given id
    // asks for a kept session instead. this is passed as user data, and the static callbacks cast
    // it back.
    mosq_ = mosquitto_new(persistentId.empty() ? nullptr : persistentId.c_str(), persistentId.empty(), this);
    mosquitto_message_callback_set(mosq_, &Subscriber::onMessage);
    mosquitto_subscribe_callback_set(mosq_, &Subscriber::onSubscribe);
    int rc = caFile.empty() ? MOSQ_ERR_SUCCESS
                            : mosquitto_tls_set(mosq_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect(mosq_, caFile.empty() ? "127.0.0.1" : "localhost", port, 30);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq_);
        throw std::runtime_error(std::string("test subscriber could not connect: ") + mosquitto_strerror(rc) +
                                 " (" + std::strerror(errno) + ")");
    }
    // The subscribe acknowledgement arrives on the loop thread through onSubscribe. Waiting for it
    // means nothing published after construction can be missed.
    if (!waitUntil([&] { return subscribed_.copy(); }, std::chrono::seconds(10))) {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
        throw std::runtime_error("test subscriber was not subscribed");
    }
}

Subscriber::~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

bool Subscriber::publish(const std::string& topic, const std::string& payload) {
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                             1, false) == MOSQ_ERR_SUCCESS;
}

// Runs on the library's network thread. The payload is copied by its length because it need not
// end in a null byte.
void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto& s = *static_cast<Subscriber*>(self);
    s.messages_.with([&](std::vector<ReceivedMessage>& v) {
        v.push_back(
            {m->topic,
             std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
             m->retain, std::chrono::steady_clock::now()});
    });
}

std::size_t Subscriber::count() const {
    return messages_.with([](const std::vector<ReceivedMessage>& v) { return v.size(); });
}

std::vector<ReceivedMessage> Subscriber::messagesFrom(std::size_t first) const {
    return messages_.with([&](const std::vector<ReceivedMessage>& v) {
        // A first at or past the end yields an empty vector, e.g. first 5 with 3 messages stored.
        return first < v.size()
                   ? std::vector<ReceivedMessage>(v.begin() + static_cast<std::ptrdiff_t>(first), v.end())
                   : std::vector<ReceivedMessage>{};
    });
}

void Subscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    static_cast<Subscriber*>(self)->subscribed_.with([](bool& b) { b = true; });
}

std::vector<ReceivedMessage> Subscriber::waitFor(const std::string& prefix, std::size_t n,
                                                 std::chrono::milliseconds deadline) {
    std::vector<ReceivedMessage> found;
    waitUntil(
        [&] {
            // Each poll rebuilds found from a fresh copy, so the result keeps arrival order. On
            // timeout it holds whatever matched so far, possibly fewer than n. rfind(prefix, 0) is
            // a starts-with test.
            found.clear();
            for (auto& m : messages_.copy())
                if (m.topic.rfind(prefix, 0) == 0)
                    found.push_back(m);
            return found.size() >= n;
        },
        deadline);
    return found;
}

} // namespace velmar::testing
