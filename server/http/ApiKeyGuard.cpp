// The API-key check of the door API's calls.
#include "ApiKeyGuard.h"

#include "base/OperatorLog.h"
#include "base/TextRules.h"

#include <openssl/evp.h>

namespace velmar {

namespace {

// Standard base64 to bytes; nullopt when it is not base64.
std::optional<std::string> decodeBase64(std::string_view text) {
    // Decides each door API call. An address under a slowdown is answered at once with no key
    // check; otherwise the presented key goes to the key check. A match clears the address's
    // failures, and a miss counts one failure and logs the refusal. The key comes from a Bearer
    // token or, when allowed, the password of a decoded Basic pair. Here only whole groups of four
    // characters, at most 4096 of them, are decoded.
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4096)
        return std::nullopt;
    // Every four characters give at most three bytes, so this buffer holds the whole decoded
    // result.
    std::string out(text.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding's bytes as zeros.
    std::size_t size = static_cast<std::size_t>(n);
    // Each trailing '=' takes off one of those zero bytes: "YQ==" decodes as 3 bytes and is cut to
    // 1.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i)
        --size;
    out.resize(size);
    return out;
}

} // namespace

ApiKeyGuard::ApiKeyGuard(KeyCheck check, Clock clock)
    : check_(std::move(check)), slowdown_(std::move(clock)) {}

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
        // Text that is not base64, or a pair with no colon, gives an empty key, the same as
        // presenting none.
        const std::size_t colon = pair ? pair->find(':') : std::string::npos;
        return colon == std::string::npos ? std::string() : pair->substr(colon + 1);
    }
    return {};
}

bool ApiKeyGuard::active() const {
    // Asks the key check with an empty key only to read whether any keys are active.
    return check_({}).keysActive;
}

ApiKeyGuard::Decision ApiKeyGuard::decide(const WebRequest& request, bool basicAllowed) {
    Decision decision;
    if (const std::optional<int> wait = slowdown_.waitSeconds(request.clientAddress)) {
        decision.outcome = Outcome::SlowedDown;
        decision.retryAfterSeconds = *wait;
        return decision;
    }
    const std::string key = presentedKey(request.authorization, basicAllowed);
    const KeyResult result = check_(key);
    // With no keys at all the decision stays Open and no failure is counted for the address.
    if (!result.keysActive)
        return decision;
    if (result.name) {
        decision.outcome = Outcome::Accepted;
        decision.keyName = *result.name;
        slowdown_.succeeded(request.clientAddress);
        return decision;
    }
    decision.outcome = Outcome::Refused;
    // The returned run includes this failure, so from the fifth refusal in a row the log also says
    // the address now has to wait.
    const int count = slowdown_.failed(request.clientAddress);
    escreveLog(std::string("Chave de acesso ") + (key.empty() ? "ausente" : "recusada") + " de " +
               request.clientAddress + " em " + request.path +
               (count >= kFailuresBeforeDelay
                    ? " (" + std::to_string(count) + " falhas seguidas: novas tentativas aguardam)"
                    : ""));
    return decision;
}

} // namespace velmar
