/*
 * Signs and checks the commands passed between the family's programs. loadOrCreateKey reads the
 * shared 32-byte key or makes it under a lock file. sign builds a "v2" token whose MAC covers the
 * time, the nonce and the text. accept sends every "v2 " text to verify, which checks the token's
 * shape, time window and MAC, and only then records the nonce in a Seen, so each token is carried
 * out at most once. isSafePath screens a received path by character.
 */
#include "BrennCore/Store/ModuleAuth.h"

#include "Platform/Crypto.h"
#include "Platform/Files.h"
#include "Platform/SecureRandom.h"
#include "Platform/Text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace ulmar::ModuleAuth {

namespace fs = std::filesystem;

namespace {

// A nonce recorded at time t belongs to a token dated no later than t+30. By t+60 that token is
// more than 30 s old and fails the window, so forgetting the nonce then cannot let a replay
// through.
constexpr double seenLifetime = 60;

std::optional<Key> readKey(const fs::path& file) {
    // Reading one byte past the key size lets an oversized file fail the length check instead of
    // passing as a key.
    auto bytes = platform::readFile(file, sizeof(Key) + 1);
    if (!bytes || bytes->size() != sizeof(Key)) return std::nullopt;
    Key key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

// Splits at single spaces into at most `limit` pieces, empty pieces kept.
std::vector<std::string_view> splitFields(std::string_view text, std::size_t limit) {
    // Limit 5 on "v2 7 N M a b" gives "v2", "7", "N", "M" and "a b": the last piece keeps its
    // spaces, and a double space yields an empty piece.
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < limit) {
        std::size_t space = text.find(' ');
        if (space == std::string_view::npos) break;
        pieces.push_back(text.substr(0, space));
        text.remove_prefix(space + 1);
    }
    pieces.push_back(text);
    return pieces;
}

// "  resume x" gives "resume"; text that is all spaces gives an empty view.
std::string_view firstWord(std::string_view text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find(' ', start);
    return text.substr(start, end == std::string_view::npos ? text.npos : end - start);
}

// A decimal integer with an optional sign; nothing for other characters or past 64 bits.
std::optional<std::int64_t> parseSeconds(std::string_view text) {
    // std::from_chars accepts a leading '-' but not '+', so the '+' is removed here, and "+-5" is
    // refused so it cannot parse as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

bool Seen::check(const std::string& nonce, Date now) {
    // Prunes expired nonces before inserting; emplace reports false when the nonce is already
    // present.
    std::lock_guard guard(lock_);
    std::erase_if(used_, [&](const auto& entry) { return now - entry.second > seenLifetime; });
    return used_.emplace(nonce, now).second;
}

fs::path keyURL(const fs::path& store) {
    return store / "module-key";
}

std::optional<Key> loadOrCreateKey(const fs::path& keyFile) {
    // The common case, a key already on disk, needs no lock.
    if (auto key = readKey(keyFile)) return key;
    platform::createFolders(keyFile.parent_path());
    fs::path lockFile = keyFile;
    lockFile += ".lock";
    platform::FileLock lock(lockFile, 0600);
    // Another process may have made the key while this one waited for the lock.
    if (auto key = readKey(keyFile)) return key;
    Key fresh;
    platform::secureRandomBytes(std::as_writable_bytes(std::span(fresh)));
    // Private from its first byte, whatever a damaged file it replaces allowed.
    std::string_view bytes(reinterpret_cast<const char*>(fresh.data()), fresh.size());
    if (!platform::writeFileAtomically(keyFile, bytes,
                                       {.mode = 0600, .replace = true, .keepMode = false}))
        return std::nullopt;
    // Rereading returns exactly what another reader of the file will get, and nothing if it cannot
    // be read back.
    return readKey(keyFile);
}

std::string mac(std::int64_t seconds, std::string_view nonce, std::string_view text,
                const Key& key) {
    // Seconds 7, nonce "N" and text "a b" give the message "7 N a b".
    std::string message = std::to_string(seconds);
    message += ' ';
    message += nonce;
    message += ' ';
    message += text;
    auto digest = platform::crypto::hmacSHA256(
        std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), message);
    return text::hex(std::as_bytes(std::span(digest)));
}

std::optional<std::string> sign(std::string_view text, Date at, const std::optional<Key>& key) {
    if (!key) return std::nullopt;
    // Truncates toward zero: 12.9 becomes 12, and -0.5 becomes 0.
    double whole = std::trunc(at.secondsSince1970);
    // A time outside 64-bit seconds cannot be written; such a clock cannot sign.
    if (!(whole >= -0x1p63 && whole < 0x1p63)) return std::nullopt;
    auto seconds = static_cast<std::int64_t>(whole);
    std::string nonce = platform::newUUID();
    std::string token = "v2 " + std::to_string(seconds) + " " + nonce + " ";
    token += mac(seconds, nonce, text, *key);
    token += ' ';
    token += text;
    return token;
}

std::optional<std::string> accept(std::string_view received, Seen& seen, Date now,
                                  const std::optional<Key>& key) {
    // Any text with this prefix is judged only as a token: if verification fails, it is not
    // retried as a plain command.
    if (received.starts_with("v2 ")) return verify(received, seen, now, key);
    if (guardedWords.contains(firstWord(received))) return std::nullopt;
    return std::string(received);
}

std::optional<std::string> verify(std::string_view received, Seen& seen, Date now,
                                  const std::optional<Key>& key) {
    auto fields = splitFields(received, 5);
    if (fields.size() != 5 || fields[0] != "v2") return std::nullopt;
    auto seconds = parseSeconds(fields[1]);
    if (!seconds || !key) return std::nullopt;
    // A difference of exactly 30 s passes and 31 s fails; a NaN clock fails too.
    if (!(std::fabs(now.secondsSince1970 - static_cast<double>(*seconds)) <= window))
        return std::nullopt;
    // The MAC is recomputed from the received time, nonce and text, so changing any of them makes
    // the comparison fail.
    std::string expected = mac(*seconds, fields[2], fields[4], *key);
    if (!platform::crypto::constantTimeEqual(expected, fields[3])) return std::nullopt;
    // The nonce is recorded only after the MAC passes, so a token with a bad MAC never fills the
    // memory or takes up a nonce that a real token will use.
    if (!seen.check(std::string(fields[2]), now)) return std::nullopt;
    return std::string(fields[4]);
}

bool isSafePath(std::string_view path) {
    if (!path.starts_with('/')) return false;
    std::size_t i = 0;
    while (i < path.size()) {
        // decodeScalar advances i past each scalar it reads.
        auto c = text::decodeScalar(path, i);
        // Bytes that are not UTF-8 cannot be judged, so they are not safe either.
        if (!c || *c < 0x20 || (*c >= 0x7f && *c <= 0x9f) || *c == 0x2028 || *c == 0x2029)
            return false;
    }
    return true;
}

} // namespace ulmar::ModuleAuth
