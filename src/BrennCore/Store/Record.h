#pragma once

// One declaration per stored or sent record: the field list below generates its JSON
// coding (see JsonCoding.h) and its equality. Keys are the field names.
//
//   struct Item {
//       std::string id;
//       std::optional<std::int64_t> step;
//       ULMAR_RECORD(Item, id, step)
//   };
//
// A record whose keys cannot be C++ names writes `forEachField` by hand:
//   template <class Self, class F> static void forEachField(Self& self, F&& field) {
//       field("class", self.klass);
//   }
//
// Enumerations with text raw values equal to their case names:
//   enum class State { working, waiting, done };
//   ULMAR_ENUM_TEXT(State, working, waiting, done)
// (raw values that differ from the names: write `enumTable` by hand, see below).

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "BrennCore/Store/RecordCoding.h"

#define ULMAR_PARENS ()
#define ULMAR_EXPAND(...) ULMAR_EXPAND4(ULMAR_EXPAND4(ULMAR_EXPAND4(ULMAR_EXPAND4(__VA_ARGS__))))
#define ULMAR_EXPAND4(...) ULMAR_EXPAND3(ULMAR_EXPAND3(ULMAR_EXPAND3(ULMAR_EXPAND3(__VA_ARGS__))))
#define ULMAR_EXPAND3(...) ULMAR_EXPAND2(ULMAR_EXPAND2(ULMAR_EXPAND2(ULMAR_EXPAND2(__VA_ARGS__))))
#define ULMAR_EXPAND2(...) ULMAR_EXPAND1(ULMAR_EXPAND1(ULMAR_EXPAND1(ULMAR_EXPAND1(__VA_ARGS__))))
#define ULMAR_EXPAND1(...) __VA_ARGS__

#define ULMAR_FOR_EACH(macro, arg, ...)                                                            \
    __VA_OPT__(ULMAR_EXPAND(ULMAR_FOR_EACH_HELPER(macro, arg, __VA_ARGS__)))
#define ULMAR_FOR_EACH_HELPER(macro, arg, a1, ...)                                                 \
    macro(arg, a1) __VA_OPT__(ULMAR_FOR_EACH_AGAIN ULMAR_PARENS(macro, arg, __VA_ARGS__))
#define ULMAR_FOR_EACH_AGAIN() ULMAR_FOR_EACH_HELPER

#define ULMAR_RECORD_FIELD(self, name) field(#name, self.name);
#define ULMAR_RECORD(Type, ...)                                                                    \
    template <class Self, class F> static void forEachField(Self& self, F&& field) {               \
        ULMAR_FOR_EACH(ULMAR_RECORD_FIELD, self, __VA_ARGS__)                                      \
    }                                                                                              \
    bool operator==(const Type&) const = default;

#define ULMAR_ENUM_CASE(Enum, name) std::pair<Enum, std::string_view>{Enum::name, #name},
#define ULMAR_ENUM_TEXT(Enum, ...)                                                                 \
    [[maybe_unused]] inline constexpr auto enumTable(Enum) {                                       \
        return std::array{ULMAR_FOR_EACH(ULMAR_ENUM_CASE, Enum, __VA_ARGS__)};                     \
    }

namespace ulmar {

template <class T>
concept Record = requires(T& value) {
    T::forEachField(value, [](const char*, auto&) {});
};

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E e) {
    enumTable(e);
};

/// The raw text of an enumeration case.
template <TextEnum E> std::string_view enumText(E value) {
    for (const auto& [e, text] : enumTable(value))
        if (e == value) return text;
    return {};
}

/// The case whose raw text this is, or nothing.
template <TextEnum E> std::optional<E> enumFromText(std::string_view text) {
    for (const auto& [e, raw] : enumTable(E{}))
        if (raw == text) return e;
    return std::nullopt;
}

} // namespace ulmar
