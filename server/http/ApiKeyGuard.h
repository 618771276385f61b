// The API-key check of the door API's calls: the key from the Authorization header (Bearer, or for
// DataSnap clients the password of Basic authentication), checked by the key store, and repeated
// failures from one address slowed down: from the fifth failure in a row that address is refused
// without a check for a time that doubles with every further failure, up to a cap.
#pragma once

#include "AddressSlowdown.h"
#include "WebMessages.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

class ApiKeyGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct KeyResult {
        bool keysActive = false;         // false: no key exists, every call goes through as before
        std::optional<std::string> name; // the matching key's name
    };
    using KeyCheck = std::function<KeyResult(std::string_view presented)>;

    enum class Outcome {
        Open,       // no keys: nothing to check
        Accepted,   // a valid key
        Refused,    // no key or a wrong one: 401
        SlowedDown, // too many failures from that address just now: 429, nothing checked
    };
    struct Decision {
        Outcome outcome = Outcome::Open;
        std::string keyName = "-"; // the accepted key's name, "-" otherwise
        int retryAfterSeconds = 0; // SlowedDown: when to try again
    };

    static constexpr int kFailuresBeforeDelay = AddressSlowdown::kFailuresBeforeDelay;
    static constexpr std::chrono::seconds kFirstDelay = AddressSlowdown::kFirstDelay;
    static constexpr std::chrono::seconds kMaxDelay = AddressSlowdown::kMaxDelay;
    static constexpr std::chrono::minutes kForget = AddressSlowdown::kForget;
    static constexpr std::size_t kMaxAddresses = AddressSlowdown::kMaxAddresses;

    explicit ApiKeyGuard(KeyCheck check, Clock clock = std::chrono::steady_clock::now);

    // Whether any key exists now.
    bool active() const;
    // Checks request's key. basicAllowed: the password of Basic authentication counts as the key
    // (DataSnap). A refusal is logged with the client's address. Thread-safe.
    Decision decide(const WebRequest& request, bool basicAllowed);

    // The key a request presents: the Bearer token, or (basicAllowed) the Basic password; empty when none.
    static std::string presentedKey(std::string_view authorization, bool basicAllowed);

private:
    KeyCheck check_;
    AddressSlowdown slowdown_;
};

} // namespace velmar
