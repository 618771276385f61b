// The HTTP listener: every IPv4 and IPv6 address of the machine on one port, each request handed to
// the web module on a thread of the listener's pool.
#pragma once

#include "DualStackServer.h"
#include "WebMessages.h"

#include <functional>
#include <string>

namespace velmar {

class HttpListener {
public:
    using Handler = std::function<WebReply(const WebRequest&)>;

    explicit HttpListener(Handler handler);

    // Binds 0.0.0.0 and [::] (IPv6-only, so the two never clash) on port; port 0 picks a free port
    // (tests). A port already in use by anyone fails. Does nothing when active. Returns false with
    // error filled when the IPv4 binding fails; a machine without IPv6 runs with IPv4 alone.
    bool start(int port, std::string& error) { return server_.start(port, error); }
    // Stops both bindings and waits for their threads.
    void stop() { server_.stop(); }
    bool isActive() const { return server_.isActive(); }
    int port() const { return server_.port(); }

    // Largest request body accepted; a larger one is answered with status 413.
    static constexpr std::size_t kMaxBody = 1024 * 1024;

private:
    Handler handler_;
    DualStackServer server_;
};

} // namespace velmar
