#pragma once

#include "BrennCore/Store/JsonCoding.h"
#include "BrennCore/Store/Record.h"

#include <optional>
#include <string>
#include <string_view>

namespace ulmar {

/// What the phone sends back sealed: its Live Activity push token.
struct LiveTokenBox {
    std::string token;
    std::string environment; ///< the push environment the token belongs to
    ULMAR_RECORD(LiveTokenBox, token, environment)
};

/// Values sealed for the relay under a phone's 32-byte key: the value's JSON (dates as seconds
/// since 1970) sealed with ChaCha20-Poly1305 under a fresh random nonce, no associated data;
/// the box (nonce, ciphertext, tag) travels as standard Base64 text.
namespace SealedBox {

inline constexpr json::Coder coder{json::DateForm::seconds1970, {}};

/// The sealed text of the bytes; nothing when the key is not 32 bytes.
std::optional<std::string> sealBytes(std::string_view plaintext, std::string_view key);
/// The bytes in a sealed text; nothing for a wrong key size, text that is not strict Base64,
/// a box shorter than 28 bytes or a tag that does not match.
std::optional<std::string> openBytes(std::string_view text, std::string_view key);

template <class T> std::optional<std::string> seal(const T& value, std::string_view key) {
    auto plaintext = coder.encode(value);
    if (!plaintext) return std::nullopt;
    return sealBytes(*plaintext, key);
}

template <class T> std::optional<T> open(std::string_view text, std::string_view key) {
    auto plaintext = openBytes(text, key);
    if (!plaintext) return std::nullopt;
    return coder.decode<T>(*plaintext);
}

} // namespace SealedBox

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::LiveTokenBox)
