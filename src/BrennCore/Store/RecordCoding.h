#pragma once

// The declarations of the shared JSON coding, light enough for any header, and the pair of
// macros that compile a record's coding once in the library instead of in every file that
// encodes or decodes it. The coding of a large record tree is the slowest thing the compiler
// does here, so every record that many files code (or that holds many others) is declared so:
//
//   header, after the record:   ULMAR_CODING_EXTERN(BrennSnapshot)
//   one .cpp of its library:    ULMAR_CODING_INSTANCE(BrennSnapshot)   (after JsonCoding.h)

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

#define ULMAR_CODING_EXTERN(Type)                                                                  \
    extern template ::ulmar::json::Json ulmar::json::toJson<Type>(const Type&,                     \
                                                                   ::ulmar::json::DateForm);       \
    extern template void ulmar::json::fromJson<Type>(const ::ulmar::json::Json&, Type&,            \
                                                     ::ulmar::json::DateForm);

#define ULMAR_CODING_INSTANCE(Type)                                                                \
    template ::ulmar::json::Json ulmar::json::toJson<Type>(const Type&, ::ulmar::json::DateForm);  \
    template void ulmar::json::fromJson<Type>(const ::ulmar::json::Json&, Type&,                   \
                                              ::ulmar::json::DateForm);
