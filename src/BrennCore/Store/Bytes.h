#pragma once

#include "BrennCore/Store/JsonCoding.h"

#include <string>

namespace ulmar {

/// Raw bytes in a stored or sent record; coded as standard Base64 text.
struct Bytes {
    std::string value;
    bool operator==(const Bytes&) const = default;
};

namespace json {
template <> struct Codec<Bytes> {
    static Json toJson(const Bytes& bytes, DateForm);
    /// Refuses anything but strict standard Base64.
    static void fromJson(const Json& json, Bytes& out, DateForm);
};
} // namespace json

} // namespace ulmar
