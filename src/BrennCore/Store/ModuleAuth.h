#pragma once

// Signed command tokens between the family's programs. Commands whose first word is guarded
// are accepted only as "v2 <seconds> <nonce> <mac> <text>", where mac is HMAC-SHA256 under the
// 32-byte key shared through the data folder's module-key file.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace ulmar::ModuleAuth {

using Key = std::array<std::uint8_t, 32>;

/// Command words accepted only inside a signed token.
inline const std::set<std::string, std::less<>> guardedWords{"herdr", "newherdr", "resume", "macs",
                                                             "termpath"};

/// The largest accepted difference, in seconds, between a token's time and the receiver's clock.
inline constexpr double window = 30;

/// The replay memory of one receiving process.
class Seen {
public:
    /// True when the nonce is new (and now remembered); false for a replay. Forgets nonces
    /// older than 60 s, the whole span of the time window.
    bool check(const std::string& nonce, Date now);

private:
    std::mutex lock_;
    std::map<std::string, Date, std::less<>> used_;
};

/// The key file, "module-key" in the data folder.
std::filesystem::path keyURL(const std::filesystem::path& store = BrennStore::folder());

/// The shared key, made (0600, under an exclusive lock beside the file) when the file does not
/// hold exactly 32 bytes; nothing when it can be neither read nor made.
std::optional<Key> loadOrCreateKey(const std::filesystem::path& keyFile);

/// "v2 <seconds> <nonce> <mac> <text>" signed at the given time; nothing without a key.
std::optional<std::string> sign(std::string_view text, Date at, const std::optional<Key>& key);

/// HMAC-SHA256 over "<seconds> <nonce> <text>", as 64 lower-case hexadecimal digits.
std::string mac(std::int64_t seconds, std::string_view nonce, std::string_view text,
                const Key& key);

/// The command to carry out: a signed text only when it verifies, an unsigned one only when its
/// first word is not guarded; nothing when the text must be ignored.
std::optional<std::string> accept(std::string_view received, Seen& seen, Date now,
                                  const std::optional<Key>& key);

/// The command of a signed token that is well formed, within the time window, carries the right
/// MAC (compared in constant time) and was not seen before; nothing otherwise.
std::optional<std::string> verify(std::string_view received, Seen& seen, Date now,
                                  const std::optional<Key>& key);

/// An absolute path without control characters (C0, DEL, C1, U+2028, U+2029).
bool isSafePath(std::string_view path);

} // namespace ulmar::ModuleAuth
