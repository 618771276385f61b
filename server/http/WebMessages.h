// One HTTP request as the web module sees it, and its reply.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

// The whole body of a 500 answer: what went wrong goes to the operator log, never to the client (an
// error text can hold a file path or whatever another peer sent).
inline constexpr const char* kErroInterno = "Erro interno do servidor";

struct WebRequest {
    std::string method;
    std::string path;            // decoded, without the query string
    std::string rawPath;         // as sent, without the query string (segments split before decoding)
    std::string body;            // raw bytes
    std::string clientAddress;   // normalised (see ClientAddress.h)
    std::string host;            // the Host header
    int port = 0;                // the port the request arrived on
    std::string pragma;          // the Pragma header (DataSnap sessions)
    std::string ifNoneMatch;     // the If-None-Match header (web folder files)
    std::string ifModifiedSince; // the If-Modified-Since header (web folder files)
    std::string authorization;   // the Authorization header (API keys)
    std::string query;           // the raw query string, without the '?'
    std::string cookie;          // the Cookie header
    std::string csrfToken;       // the X-CSRF-Token header
    std::string lastEventId;     // the Last-Event-ID header (a live feed resumed)
    bool https = false;          // arrived over TLS
};

struct WebReply {
    int status = 200;
    std::string contentType = "text/html; charset=ISO-8859-1";
    std::string body; // bytes as sent
    // When set, the body is this file, sent from disk as the client takes it (body is ignored).
    std::string arquivo;
    // When set, more of the body follows body: each call appends the next piece and tells whether more
    // may follow. Called on a worker thread once the client has taken what came before, so a slow
    // client holds the maker back; the answer then goes in chunks. Dropped when the client goes.
    std::function<bool(std::string&)> mais;
    // When set instead of mais: a live feed, whose next piece is waited for holding no thread. Each
    // call hands a callback that the maker calls once, from any thread, with the next piece and whether
    // more may follow; the call must not block. pecaOciosa goes out after intervaloOcioso without a
    // piece, so a client that went is noticed.
    using PecaPronta = std::function<void(std::string peca, bool mais)>;
    std::function<void(PecaPronta)> aguardaMais;
    std::string pecaOciosa;
    std::chrono::milliseconds intervaloOcioso{15000};
    std::string location;
    std::vector<std::pair<std::string, std::string>> headers; // any others
};

} // namespace velmar
