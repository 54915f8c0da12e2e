#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>

namespace ulmar::json {

/// A value that cannot be encoded or a document that does not decode as the expected record.
class CodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The deepest nesting of arrays and objects that the coders write and read.
inline constexpr std::size_t maxNesting = 512;

struct WriteOptions {
    bool pretty = false;     ///< two-space indentation, one member per line
    bool escapeSlash = true; ///< write "/" as "\/"
};

/// Writes JSON text with object keys in sorted order. Throws CodingError for a number that
/// is not finite or nesting deeper than 512 levels. Invalid UTF-8 in a text becomes U+FFFD.
std::string write(const nlohmann::json& value, const WriteOptions& options = {});

} // namespace ulmar::json
