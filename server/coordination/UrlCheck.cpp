// Whether an URL answers.
#include "UrlCheck.h"

#include "net/HttpClient.h"
#include "net/SharedNetworkCore.h"

namespace velmar {

// A client is built on the shared network core for each call. Only a complete reply with status
// 200 or 302 counts, so a 404 or a dropped connection gives false, and any exception is also
// caught as false.
bool verificaURL(const std::string& url) {
    try {
        const auto core = net::sharedNetworkCore();
        net::HttpClient client(*core);
        net::HttpClientRequest request;
        request.url = url;
        request.headers.set("User-Agent", "InetURL:/1.0");
        request.headers.set("Cache-Control", "no-cache");
        request.connectTimeout = std::chrono::seconds(5);
        request.answerTimeout = std::chrono::seconds(5);
        const net::HttpClientResponse result = client.send(request);
        return result.complete && (result.status == 200 || result.status == 302);
    } catch (...) {
        return false;
    }
}

} // namespace velmar
