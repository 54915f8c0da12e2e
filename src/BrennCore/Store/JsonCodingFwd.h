#pragma once

// The coding's declarations without nlohmann's definitions, for headers of records whose
// coding is compiled once in a library file:
//
//   RecordHeader.h:   ULMAR_CODING_EXTERN(Item)       // callers link the one copy
//   RecordCoding.cpp: ULMAR_CODING_INSTANCE(Item)     // after including JsonCoding.h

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
    namespace ulmar::json {                                                                        \
    extern template Json toJson<__VA_ARGS__>(const __VA_ARGS__&, DateForm);                        \
    extern template void fromJson<__VA_ARGS__>(const Json&, __VA_ARGS__&, DateForm);               \
    }

#define ULMAR_CODING_INSTANCE(...)                                                                 \
    namespace ulmar::json {                                                                        \
    template Json toJson<__VA_ARGS__>(const __VA_ARGS__&, DateForm);                               \
    template void fromJson<__VA_ARGS__>(const Json&, __VA_ARGS__&, DateForm);                      \
    }
