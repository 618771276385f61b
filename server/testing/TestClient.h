// An HTTP client for tests over the network core: one host and port, blocking calls that give the
// whole answer or why there is none, generous deadlines for loaded machines.
#pragma once

#include "RawConnection.h"
#include "net/HttpClient.h"
#include "net/SharedNetworkCore.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmar::testing {

// Wraps the shared network core's HTTP client so that a test sends a request to one fixed host and
// port and blocks for a TestResult, which holds either the whole reply or the reason there is
// none. Requests that carry their own Host header go instead through a RawConnection written by
// hand, and that raw response is parsed into the same TestReply shape. One timeout, twenty seconds
// unless setTimeout changes it, bounds both connecting and waiting for the answer.
struct TestReply {
    int status = 0;
    std::string body;
    net::HttpHeaders headers;
    bool reusedConnection = false;
    std::string header(const std::string& name) const { return headers.get(name); }
};

// An answer, or the reason there was none; tested like a pointer.
class TestResult {
public:
    TestResult() = default;
    // Skips the status line, then splits each later line at its first colon and drops the spaces
    // before the value; lines without a colon are ignored, and reusedConnection stays false. For
    // the head "HTTP/1.1 200 OK\r\nA: b", pos is 15 and end is npos, so substr takes the rest, "A:
    // b", and adds A = b.
    explicit TestResult(const RawResponse& res) : ok_(true), error_() {
        reply_.status = res.status;
        reply_.body = res.body;
        std::size_t pos = res.head.find("\r\n");
        while (pos != std::string::npos && pos + 2 < res.head.size()) {
            const std::size_t end = res.head.find("\r\n", pos + 2);
            const std::string line = res.head.substr(pos + 2, end == std::string::npos ? end : end - pos - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                reply_.headers.add(line.substr(0, colon),
                                   line.substr(line.find_first_not_of(' ', colon + 1)));
            pos = end;
        }
    }
    // ok_ follows res.complete, so an answer cut short tests false even when a status arrived.
    explicit TestResult(const net::HttpClientResponse& res) : ok_(res.complete), error_(res.error) {
        reply_.status = res.status;
        reply_.body = res.body;
        reply_.headers = res.headers;
        reply_.reusedConnection = res.reusedConnection;
    }
    explicit operator bool() const { return ok_; }
    const TestReply* operator->() const { return &reply_; }
    const TestReply& operator*() const { return reply_; }
    const std::string& error() const { return error_; }

private:
    bool ok_ = false;
    TestReply reply_;
    // A default-built result, which sendRaw returns when it cannot connect, send or read a whole
    // response, reports this reason.
    std::string error_ = "no request";
};

class TestClient {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // host: "127.0.0.1" or "::1".
    TestClient(const std::string& host, int port)
        : host_(host), port_(port), core_(net::sharedNetworkCore()), client_(*core_),
          origin_("http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                  std::to_string(port)) {}
    // Cancels the client's work while core_ and the other members still exist.
    ~TestClient() { client_.cancel(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    TestResult send(const std::string& method, const std::string& target, const std::string& body = {},
                    const std::string& contentType = {}, const Headers& headers = {}) {
        // A Host header, matched by sameName, sends the whole request through sendRaw, so the
        // forged value reaches the server unchanged.
        for (const auto& [name, value] : headers)
            if (net::HttpHeaders::sameName(name, "Host"))
                return sendRaw(method, target, body, contentType, headers);
        net::HttpClientRequest request;
        request.method = method;
        request.url = origin_ + target;
        for (const auto& [name, value] : headers)
            request.headers.set(name, value);
        if (!contentType.empty())
            request.headers.set("Content-Type", contentType);
        request.body = body;
        request.connectTimeout = timeout_;
        request.answerTimeout = timeout_;
        // Replies up to 64 MiB are accepted.
        request.maxReply = 64 * 1024 * 1024;
        return TestResult(client_.send(request));
    }
    TestResult Get(const std::string& target, const Headers& headers = {}) {
        return send("GET", target, {}, {}, headers);
    }
    TestResult Post(const std::string& target, const std::string& body, const std::string& contentType) {
        return send("POST", target, body, contentType);
    }
    TestResult Put(const std::string& target, const std::string& body, const std::string& contentType) {
        return send("PUT", target, body, contentType);
    }
    TestResult Delete(const std::string& target) { return send("DELETE", target); }

private:
    // The network client writes Host itself; a test that forges it writes the request by hand.
    TestResult sendRaw(const std::string& method, const std::string& target, const std::string& body,
                       const std::string& contentType, const Headers& headers) {
        // Each forged request opens a fresh connection and asks for Connection: close, so
        // readResponse can still frame a reply that has no Content-Length by the close.
        RawConnection connection(host_, port_);
        if (!connection.connected())
            return {};
        std::string request = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
        for (const auto& [name, value] : headers)
            request += name + ": " + value + "\r\n";
        if (!contentType.empty())
            request += "Content-Type: " + contentType + "\r\n";
        // Content-Length is always written, as 0 for an empty body.
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        if (!connection.send(request))
            return {};
        const auto response = connection.readResponse(timeout_);
        // A nullopt from readResponse, on time-out or an early close, becomes the default failed
        // result.
        return response ? TestResult(*response) : TestResult();
    }

    std::string host_;
    int port_;
    std::shared_ptr<net::NetworkCore> core_; // before client_: outlives it
    net::HttpClient client_;
    std::string origin_;
    // In sendRaw this is the whole deadline for the response, not a per-read wait.
    std::chrono::milliseconds timeout_{20000};
};

} // namespace velmar::testing
