/*
 * Converts between raw bytes and hexadecimal text for test fixtures; fromHex(toHex(x)) gives x
 * back.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ulmar::test {

/// Bytes from lower- or upper-case hexadecimal text; throws on anything else.
inline std::string fromHex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not hexadecimal");
    };
    // Odd length throws before any digit is read; empty text gives empty bytes.
    if (hex.size() % 2) throw std::invalid_argument("odd hexadecimal length");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return bytes;
}

// Emits lower case, high nibble first: a byte of value 171 becomes "ab".
inline std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

} // namespace ulmar::test
