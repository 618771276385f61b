// The program's one asynchronous I/O engine: an event loop run by a few threads, shared by every HTTP
// server, HTTP client and TLS stream.
#pragma once

#include <memory>

namespace velmar::net {

class NetworkCore {
public:
    // threads == 0 sizes the pool to the cores (at least 2, so one slow completion never holds up
    // the rest). The threads run until the core is destroyed.
    explicit NetworkCore(unsigned threads = 0);
    // Stops the loop and joins its threads. Every server, client and stream built on the core must be
    // gone (or stopped) before.
    ~NetworkCore();
    NetworkCore(const NetworkCore&) = delete;
    NetworkCore& operator=(const NetworkCore&) = delete;

    unsigned threadCount() const;
    // True on one of the loop's threads: the blocking calls of clients and streams refuse to run
    // there, since they would wait for the very thread they hold.
    static bool onIoThread();

    // The engine itself, for the library's own classes (see NetworkCoreImpl.h).
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace velmar::net
