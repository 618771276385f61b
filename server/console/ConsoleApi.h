// The web console: its pages (the web folder's console/ files) and its JSON calls under /console/api/,
// behind a sign-in with the settings password. Door actions, events, the offline list, fingers and
// settings go through the one operation table, recorded in the audit trail as edge "console".
#pragma once

#include "ConsoleHost.h"
#include "ConsoleSessions.h"
#include "LiveLog.h"
#include "http/AddressSlowdown.h"
#include "http/WebMessages.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace velmar {

class AuditTrail;
struct Operation;
class VelmarOperations;
class WebFileDispatcher;

class ConsoleApi {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The path everything of the console is below.
    static constexpr const char* kPrefix = "/console";
    // The session cookie's name.
    static constexpr const char* kCookie = "velmar_console";
    // Records read at most per page of events.
    static constexpr std::size_t kMaxPagina = 500;

    // files: the web folder (the pages are its console/ files); may be null (no pages, the calls only).
    // operations, host and files must outlive this object. clock: the sessions' and the sign-in
    // slow-down's time (tests move it).
    ConsoleApi(VelmarOperations& operations, ConsoleHost& host, WebFileDispatcher* files,
               Clock clock = std::chrono::steady_clock::now);

    // Where the calls that change something are recorded; null: nowhere. Before the listener starts.
    void setAudit(AuditTrail* audit) { audit_ = audit; }

    // Answers a request below kPrefix. Thread-safe.
    WebReply handle(const WebRequest& request);
    // The operation a request calls when it may wait long (enrolment, settings), or nullptr; and the
    // answer when too many such calls already wait. Neither blocks.
    const Operation* waitingOperation(const WebRequest& request) const;
    WebReply busy(const WebRequest& request, const Operation& op);

    // The operator log's lines as they are written (any thread; returns at once).
    void logLines(std::span<const std::string> lines) { live_.append(lines); }
    const LiveLog& liveLog() const { return live_; }

    // The session id the Cookie header carries for the console; empty when none.
    static std::string sessionCookie(const std::string& cookieHeader);

private:
    // Why the client may not reach the console at all (allowed-client list; no password and not this
    // machine), or nothing.
    std::optional<WebReply> refusal(const WebRequest& request);
    WebReply api(const WebRequest& request, const std::string& route);
    WebReply login(const WebRequest& request);
    WebReply liveFeed(const WebRequest& request, const std::string& sessionId);
    WebReply events(const WebRequest& request, bool csv);
    // Calls the operation of that name with the body's fields named as its REST form fields.
    WebReply callOperation(const WebRequest& request, const char* name, const nlohmann::json& body);
    WebReply page(const WebRequest& request);

    VelmarOperations& operations_;
    ConsoleHost& host_;
    WebFileDispatcher* files_;
    AuditTrail* audit_ = nullptr;
    ConsoleSessions sessions_;
    AddressSlowdown slowdown_;
    LiveLog live_; // after sessions_: its readers check them, and its thread is joined first
};

} // namespace velmar
