// One HTTP request as the web module sees it, and its reply.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmar {

struct WebRequest {
    std::string method;
    std::string path;          // decoded, without the query string
    std::string rawPath;       // as sent, without the query string (segments split before decoding)
    std::string body;          // raw bytes
    std::string clientAddress; // normalised (see ClientAddress.h)
    std::string host;          // the Host header
    int port = 0;              // the port the request arrived on
    std::string pragma;        // the Pragma header (DataSnap sessions)
};

struct WebReply {
    int status = 200;
    std::string contentType = "text/html; charset=ISO-8859-1";
    std::string body; // bytes as sent
    std::string location;
    std::vector<std::pair<std::string, std::string>> headers; // any others
};

} // namespace velmar
