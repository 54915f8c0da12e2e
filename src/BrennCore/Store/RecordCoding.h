#pragma once

// The declarations of the shared JSON coding, light enough for any header, and the pair of
// macros that compile a record's coding once in the library instead of in every file that
// encodes or decodes it. The coding of a large record tree is the slowest thing the compiler
// does here, so every record that many files code (or that holds many others) is declared so:
//
//   header, after the record, at file scope:   ULMAR_CODING_EXTERN(ulmar::BrennSnapshot)
//   one .cpp of its library, at file scope:     ULMAR_CODING_INSTANCE(ulmar::BrennSnapshot)
//                                                (after including JsonCoding.h)
// Any codable type may be named so, std::vector<ulmar::RemoteDisk> too.

#include <nlohmann/json_fwd.hpp>

namespace ulmar::json {

using Json = nlohmann::json;

/// How a coder writes and reads dates.
enum class DateForm {
    iso8601,     ///< text, whole seconds, UTC ("2026-12-16T04:03:47Z")
    seconds1970, ///< a number of seconds since 1970
    seconds2001, ///< a number of seconds since 2001-01-01 (the other platform's reference date)
};

template <class T> Json toJson(const T& value, DateForm dates);
template <class T> void fromJson(const Json& json, T& out, DateForm dates);

} // namespace ulmar::json

#define ULMAR_CODING_EXTERN(...)                                                                   \
    extern template ::ulmar::json::Json ulmar::json::toJson<__VA_ARGS__>(                          \
        const __VA_ARGS__&, ::ulmar::json::DateForm);                                              \
    extern template void ulmar::json::fromJson<__VA_ARGS__>(const ::ulmar::json::Json&,            \
                                                            __VA_ARGS__&, ::ulmar::json::DateForm);

#define ULMAR_CODING_INSTANCE(...)                                                                 \
    template ::ulmar::json::Json ulmar::json::toJson<__VA_ARGS__>(const __VA_ARGS__&,              \
                                                                   ::ulmar::json::DateForm);       \
    template void ulmar::json::fromJson<__VA_ARGS__>(const ::ulmar::json::Json&, __VA_ARGS__&,     \
                                                     ::ulmar::json::DateForm);
