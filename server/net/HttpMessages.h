// One HTTP request as a server's handler receives it, and the response the handler gives back.
#pragma once

#include "HttpHeaders.h"

#include <chrono>
#include <functional>
#include <string>

namespace velmar::net {

struct HttpRequest {
    std::string method;      // as sent: "GET", "POST", ...
    std::string target;      // as sent: "/a%20b?x=1"
    std::string path;        // percent-decoded, without the query string ("/a b")
    std::string query;       // raw, without the '?'
    int version = 11;        // 10 or 11
    HttpHeaders headers;     // names without regard to case
    std::string body;        // raw bytes, at most the server's body limit
    std::string peerAddress; // the client: IPv4 dotted, IPv6 in full uncompressed form (PeerAddress.h)
    int localPort = 0;       // the port the request arrived on
};

struct HttpResponse {
    int status = 200;
    // Content-Type and anything else; Content-Length, Connection and Date are the server's.
    HttpHeaders headers;
    std::string body; // bytes as sent
    // When set, the body is this file instead, sent from disk a piece at a time as the client takes it
    // (HEAD reads none of it); Content-Length is its size.
    std::string file;
    // When set, more of the body follows body: each call appends the next piece to its argument and
    // tells whether more may follow. Called on a thread of the request's worker pool, one call at a
    // time and only once the client has taken what came before, so the maker never runs more than a
    // piece ahead of a slow client. The answer goes with Transfer-Encoding: chunked (to an HTTP/1.0
    // client: until the connection closes); HEAD calls it never. A call that throws cuts the answer
    // short (the client sees it incomplete). Dropped, never called again, when the client goes.
    std::function<bool(std::string&)> more;
    // When set instead of more: an answer without end (a live feed), whose next piece is waited for
    // without any thread held while it is not ready. Each call hands the maker a callback that it calls
    // once, from any thread and possibly before returning, with the next piece and whether more may
    // follow; the call itself runs on an I/O thread and must not block. While no piece comes for
    // idleInterval, idlePiece is sent (when not empty), so a client that went is noticed and its place
    // freed. A stopping server ends such an answer at once, without waiting for its grace.
    using PieceReady = std::function<void(std::string piece, bool more)>;
    std::function<void(PieceReady)> awaitMore;
    std::string idlePiece;
    std::chrono::milliseconds idleInterval{15000};
};

} // namespace velmar::net
