// The API keys of the door API.
#include "ApiKeyFile.h"

#include "AtomicFile.h"
#include "base/OperatorLog.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>

namespace velmar {

namespace {

// Thirty-two random bytes, 256 bits, become a 43-character key in URL-safe base64 without padding;
// the buffer in add also holds the terminating NUL.
constexpr std::size_t kKeyBytes = 32;
// Owner read and write only. Passed as both values of RewriteMode, so the key file is never left
// readable by other users.
constexpr mode_t kKeyFileMode = 0600;
constexpr const char* kHeader = "# VelmarSrv API keys: name, creation date (UTC) and SHA-256 of the key. "
                                "Managed with --add-key, --list-keys and --revoke-key.\n";

// The static local runs sodium_init just once, even across threads. Its result is tested on every
// call, so a failed initialisation throws each time, not only the first.
void ensureSodium() {
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// gmtime_r fills a local tm rather than shared static storage. The 19-character timestamp fits the
// 32-byte buffer.
std::string nowUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Only lowercase is accepted, the form sodium_bin2hex writes in hashOf: exactly 64 characters for
// a 32-byte digest.
bool isHexHash(std::string_view text) {
    return text.size() == 2 * crypto_hash_sha256_BYTES &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The entries of the file's text; false when a line is not an entry, a comment or blank.
bool parse(const std::string& text, std::vector<ApiKeyFile::Entry>& entries) {
    // Lines are split on '\n'. A last line without a newline ends at text.size(), and pos then
    // passes the end, which stops the loop.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        // A trailing '\r' is dropped so a file saved with CRLF endings still parses.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // With no first tab, t2 is set to npos as well, so a line with fewer than two tabs is
        // refused.
        const std::size_t t1 = line.find('\t');
        const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string_view::npos)
            return false;
        // The third field takes the rest of the line, so an extra tab ends up inside the hash and
        // fails isHexHash. The created field is never checked.
        ApiKeyFile::Entry entry{std::string(line.substr(0, t1)),
                                std::string(line.substr(t1 + 1, t2 - t1 - 1)),
                                std::string(line.substr(t2 + 1))};
        if (!ApiKeyFile::validName(entry.name) || !isHexHash(entry.hash))
            return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

// The header is always written first. Other comment lines are skipped by parse, so they are lost
// on each rewrite.
std::string serialize(const std::vector<ApiKeyFile::Entry>& entries) {
    std::string text = kHeader;
    for (const auto& e : entries)
        text += e.name + "\t" + e.created + "\t" + e.hash + "\n";
    return text;
}

// Seconds and nanoseconds are combined so check can see a change made within the same second.
long long nanoseconds(const timespec& ts) {
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Rewrites the key file (created when missing) with change applied to its entries, under the file's
// write lock. change answers why it refuses ("" to go on); a damaged file is refused before it is asked.
bool changeEntries(const std::string& path,
                   const std::function<std::string(std::vector<ApiKeyFile::Entry>&)>& change,
                   std::string& error) {
    // The lambda returns nullopt to abandon the rewrite. The reason goes in changeError and then
    // replaces whatever rewriteFile put in error.
    std::string changeError;
    const bool written = rewriteFile(
        path,
        [&](const std::string& current) -> std::optional<std::string> {
            std::vector<ApiKeyFile::Entry> entries;
            changeError =
                parse(current, entries) ? change(entries) : path + " is damaged: fix or remove it first";
            if (!changeError.empty())
                return std::nullopt;
            return serialize(entries);
        },
        RewriteMode{kKeyFileMode, kKeyFileMode}, &error);
    if (!changeError.empty())
        error = changeError;
    return written && changeError.empty();
}

} // namespace

ApiKeyFile::ApiKeyFile(std::string path, std::chrono::milliseconds recheck)
    : path_(std::move(path)), recheck_(recheck) {}

bool ApiKeyFile::validName(std::string_view name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return false;
    return true;
}

std::string ApiKeyFile::hashOf(std::string_view key) {
    ensureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::optional<std::string> ApiKeyFile::add(const std::string& name, std::string& error) {
    if (!validName(name)) {
        error = "a key name is 1 to 64 letters, digits, '.', '_' or '-'";
        return std::nullopt;
    }
    ensureSodium();
    // The key is made before the file is touched, and the raw bytes are wiped once encoded. Only
    // the base64 copy survives, and it is returned to the caller.
    unsigned char raw[kKeyBytes];
    randombytes_buf(raw, sizeof raw);
    char encoded[sodium_base64_ENCODED_LEN(kKeyBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(encoded, sizeof encoded, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw, sizeof raw);
    const std::string key = encoded;
    const bool written = changeEntries(
        path_,
        [&](std::vector<Entry>& entries) -> std::string {
            // The name is checked against the file's contents read inside the rewrite, not against
            // an earlier copy.
            for (const auto& e : entries)
                if (e.name == name)
                    return "a key named " + name + " exists already (revoke it first)";
            // Only the hash is stored. Once this call returns the key, it cannot be recovered from
            // the file.
            entries.push_back({name, nowUtc(), hashOf(key)});
            return {};
        },
        error);
    if (!written)
        return std::nullopt;
    // The key is returned only after the new file was written.
    return key;
}

bool ApiKeyFile::revoke(const std::string& name, std::string& error) {
    return changeEntries(
        path_,
        [&](std::vector<Entry>& entries) -> std::string {
            // erase_if returns how many entries it removed. Zero means no entry had that name.
            if (std::erase_if(entries, [&](const Entry& e) { return e.name == name; }) == 0)
                return "no key named " + name;
            return {};
        },
        error);
}

std::optional<std::vector<ApiKeyFile::Entry>> ApiKeyFile::list(std::string& error) const {
    struct stat st {};
    // Only ENOENT counts as an empty list. Any other stat failure goes on to the read, which
    // reports errno.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT)
        return std::vector<Entry>{};
    const std::optional<std::string> text = readWholeFile(path_);
    if (!text) {
        error = "cannot read " + path_ + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    if (!parse(*text, entries)) {
        error = path_ + " is damaged";
        return std::nullopt;
    }
    return entries;
}

ApiKeyFile::Check ApiKeyFile::check(std::string_view presented) const {
    return loaded_.with([&](Loaded& state) {
        const auto now = std::chrono::steady_clock::now();
        // Inside the recheck window the cached state answers without a system call. With a recheck
        // of 100 ms, a request 50 ms after lookedAt uses the cache. A zero recheck never takes
        // this branch.
        if (state.everLoaded && recheck_.count() > 0 && now - state.lookedAt < recheck_)
            return matching(state, presented);
        state.lookedAt = now;
        struct stat st {};
        // The file counts as present unless stat reports ENOENT, so other stat errors lead to a
        // read attempt rather than to "no keys".
        const bool present = ::stat(path_.c_str(), &st) == 0 || errno != ENOENT;
        // A rename replacing the file changes ino. An edit in place changes size, mtime or ctime.
        // Any of these causes a full reload.
        const bool same =
            state.everLoaded && present == state.present &&
            (!present ||
             (st.st_dev == state.dev && st.st_ino == state.ino && st.st_size == state.size &&
              nanoseconds(st.st_mtim) == state.mtimeNs && nanoseconds(st.st_ctim) == state.ctimeNs));
        if (!same) {
            // The new state is built separately and moved in whole, so state is never left
            // half-updated.
            Loaded fresh;
            fresh.everLoaded = true;
            fresh.present = present;
            if (present) {
                fresh.dev = st.st_dev;
                fresh.ino = st.st_ino;
                fresh.size = st.st_size;
                fresh.mtimeNs = nanoseconds(st.st_mtim);
                fresh.ctimeNs = nanoseconds(st.st_ctim);
                const std::optional<std::string> text = readWholeFile(path_);
                fresh.damaged = !text || !parse(*text, fresh.entries);
                // The message is logged only when a reload finds damage. A damaged file is
                // therefore reported once per change on disk, not on every request.
                if (fresh.damaged) {
                    fresh.entries.clear();
                    escreveLog("Arquivo de chaves ilegivel ou danificado (" + path_ +
                               "): nenhuma chave e aceita ate que seja corrigido");
                }
            }
            fresh.lookedAt = now;
            // Hashes are turned into bytes once per reload, so matching does no hex decoding per
            // request. parse has already validated them as 64 hex characters.
            for (const auto& e : fresh.entries) {
                std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
                sodium_hex2bin(digest.data(), digest.size(), e.hash.data(), e.hash.size(), nullptr, nullptr,
                               nullptr);
                fresh.digests.push_back(digest);
            }
            state = std::move(fresh);
        }
        return matching(state, presented);
    });
}

ApiKeyFile::Check ApiKeyFile::matching(const Loaded& state, std::string_view presented) {
    Check result;
    // A damaged file has no entries but still reports keys as active. The presented key then
    // matches nothing, so the door stays shut.
    result.keysActive = state.damaged || !state.entries.empty();
    if (state.entries.empty())
        return result;
    ensureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(presented.data()), presented.size());
    // Every stored hash is compared in full, whichever matches.
    const Entry* found = nullptr;
    // The loop never breaks and keeps the first match. digests[i] lines up with entries[i] because
    // both were filled in the same order.
    for (std::size_t i = 0; i < state.entries.size(); ++i) {
        const bool match = sodium_memcmp(state.digests[i].data(), digest, sizeof digest) == 0;
        if (match && !found)
            found = &state.entries[i];
    }
    if (found)
        result.name = found->name;
    return result;
}

} // namespace velmar
