// The API-key check of the door API's calls.
#include "ApiKeyGuard.h"

#include "base/OperatorLog.h"
#include "base/TextRules.h"

#include <openssl/evp.h>

#include <algorithm>

namespace velmar {

namespace {

// Standard base64 to bytes; nullopt when it is not base64.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4096)
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding's bytes as zeros.
    std::size_t size = static_cast<std::size_t>(n);
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i)
        --size;
    out.resize(size);
    return out;
}

} // namespace

ApiKeyGuard::ApiKeyGuard(KeyCheck check, Clock clock) : check_(std::move(check)), clock_(std::move(clock)) {}

std::string ApiKeyGuard::presentedKey(std::string_view authorization, bool basicAllowed) {
    authorization = text::trim(authorization);
    const std::size_t space = authorization.find(' ');
    if (space == std::string_view::npos)
        return {};
    const std::string_view scheme = authorization.substr(0, space);
    const std::string_view value = text::trim(authorization.substr(space + 1));
    if (text::equalsNoCase(scheme, "Bearer"))
        return std::string(value);
    if (basicAllowed && text::equalsNoCase(scheme, "Basic")) {
        const std::optional<std::string> pair = decodeBase64(value);
        const std::size_t colon = pair ? pair->find(':') : std::string::npos;
        return colon == std::string::npos ? std::string() : pair->substr(colon + 1);
    }
    return {};
}

bool ApiKeyGuard::active() const {
    return check_({}).keysActive;
}

ApiKeyGuard::Decision ApiKeyGuard::decide(const WebRequest& request, bool basicAllowed) {
    using namespace std::chrono;
    const steady_clock::time_point now = clock_();
    Decision decision;
    const std::optional<int> waitSeconds = failures_.with([&](auto& map) -> std::optional<int> {
        const auto it = map.find(request.clientAddress);
        if (it == map.end() || it->second.blockedUntil <= now)
            return std::nullopt;
        return static_cast<int>(ceil<seconds>(it->second.blockedUntil - now).count());
    });
    if (waitSeconds) {
        decision.outcome = Outcome::SlowedDown;
        decision.retryAfterSeconds = std::max(1, *waitSeconds);
        return decision;
    }

    const std::string key = presentedKey(request.authorization, basicAllowed);
    const KeyResult result = check_(key);
    if (!result.keysActive)
        return decision;
    if (result.name) {
        decision.outcome = Outcome::Accepted;
        decision.keyName = *result.name;
        failures_.with([&](auto& map) {
            if (!map.empty())
                map.erase(request.clientAddress);
        });
        return decision;
    }

    decision.outcome = Outcome::Refused;
    const int count = failures_.with([&](auto& map) {
        if (map.size() >= kMaxAddresses && !map.contains(request.clientAddress)) {
            std::erase_if(map, [&](const auto& item) { return now - item.second.last > kForget; });
            if (map.size() >= kMaxAddresses)
                map.erase(std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
                    return a.second.last < b.second.last;
                }));
        }
        Failures& f = map[request.clientAddress];
        if (f.count > 0 && now - f.last > kForget)
            f.count = 0;
        ++f.count;
        f.last = now;
        if (f.count >= kFailuresBeforeDelay) {
            const int doublings = std::min(f.count - kFailuresBeforeDelay, 30);
            const seconds delay =
                std::min<seconds>(kFirstDelay * (1LL << std::min(doublings, 20)), kMaxDelay);
            f.blockedUntil = now + delay;
        }
        return f.count;
    });
    escreveLog(std::string("Chave de acesso ") + (key.empty() ? "ausente" : "recusada") + " de " +
               request.clientAddress + " em " + request.path +
               (count >= kFailuresBeforeDelay
                    ? " (" + std::to_string(count) + " falhas seguidas: novas tentativas aguardam)"
                    : ""));
    return decision;
}

} // namespace velmar
