#pragma once

// JSON coding of every record declared with ULMAR_RECORD, with the rules of the family's files:
// keys equal field names; absent optionals left out (and accepted missing or null);
// a missing, null or mistyped required value fails the whole decode; unknown keys ignored;
// an integer refuses 3.5, a Boolean refuses 1; text enumerations by their raw text;
// dates in the coder's form.

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/RecordCoding.h"
#include "BrennCore/Store/JsonWriter.h"
#include "BrennCore/Store/Record.h"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ulmar::json {

/// A number read as an integer of type T: a whole number written with a fraction part ("3.0")
/// is still that integer; nothing for a fraction or a value outside T. The one rule for every
/// JSON reader of the family.
template <std::integral T> std::optional<T> wholeNumber(double v) {
    using Limits = std::numeric_limits<T>;
    if (std::trunc(v) != v || v < static_cast<double>(Limits::min()) ||
        v >= std::ldexp(1.0, Limits::digits))
        return std::nullopt;
    return static_cast<T>(v);
}

/// Customisation point for a value type that is neither a record nor a standard container.
template <class T> struct Codec;

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsTextMap : std::false_type {};
template <class T, class C, class A>
struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type {};
} // namespace detail

template <class T> Json toJson(const T& value, DateForm dates) {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return Json(value);
    } else if constexpr (std::is_integral_v<T>) {
        return Json(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            throw CodingError("a number that is not finite cannot be encoded");
        return Json(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Json(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        switch (dates) {
        case DateForm::iso8601:
            return Json(iso8601Text(value));
        case DateForm::seconds1970:
            return toJson(value.secondsSince1970, dates);
        case DateForm::seconds2001:
            return toJson(value.secondsSince2001(), dates);
        }
        return Json();
    } else if constexpr (TextEnum<T>) {
        return Json(std::string(enumText(value)));
    } else if constexpr (detail::IsOptional<T>::value) {
        return value ? toJson(*value, dates) : Json();
    } else if constexpr (detail::IsVector<T>::value) {
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(toJson(element, dates));
        return array;
    } else if constexpr (detail::IsTextMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, element] : value)
            object[key] = toJson(element, dates);
        return object;
    } else if constexpr (Record<T>) {
        Json object = Json::object();
        T::forEachField(value, [&](const char* key, const auto& field) {
            using F = std::remove_cvref_t<decltype(field)>;
            if constexpr (detail::IsOptional<F>::value) {
                if (!field) return;
            }
            object[key] = toJson(field, dates);
        });
        return object;
    } else {
        return Codec<T>::toJson(value, dates);
    }
}

template <class T> void fromJson(const Json& json, T& out, DateForm dates) {
    if constexpr (std::is_same_v<T, Json>) {
        out = json;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) throw CodingError("expected a Boolean");
        out = json.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        using Limits = std::numeric_limits<T>;
        if (json.is_number_unsigned()) {
            auto v = json.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(Limits::max()))
                throw CodingError("integer out of range");
            out = static_cast<T>(v);
        } else if (json.is_number_integer()) {
            auto v = json.get<std::int64_t>();
            if (v < 0 && !Limits::is_signed) throw CodingError("integer out of range");
            if (v < static_cast<std::int64_t>(Limits::min()) ||
                (v > 0 &&
                 static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(Limits::max())))
                throw CodingError("integer out of range");
            out = static_cast<T>(v);
        } else if (json.is_number_float()) {
            auto v = wholeNumber<T>(json.get<double>());
            if (!v) throw CodingError("expected an integer");
            out = *v;
        } else {
            throw CodingError("expected an integer");
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.is_number()) throw CodingError("expected a number");
        out = json.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string()) throw CodingError("expected a text");
        out = json.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, Date>) {
        if (dates == DateForm::iso8601) {
            if (!json.is_string()) throw CodingError("expected a date text");
            auto date = parseIso8601(json.get_ref<const std::string&>());
            if (!date) throw CodingError("not an ISO-8601 date");
            out = *date;
        } else {
            double seconds;
            fromJson(json, seconds, dates);
            out = dates == DateForm::seconds1970 ? Date::fromSeconds1970(seconds)
                                                 : Date::fromSeconds2001(seconds);
        }
    } else if constexpr (TextEnum<T>) {
        if (!json.is_string()) throw CodingError("expected a text");
        auto value = enumFromText<T>(json.get_ref<const std::string&>());
        if (!value) throw CodingError("unknown case '" + json.get<std::string>() + "'");
        out = *value;
    } else if constexpr (detail::IsOptional<T>::value) {
        if (json.is_null()) {
            out.reset();
        } else {
            typename T::value_type value{};
            fromJson(json, value, dates);
            out = std::move(value);
        }
    } else if constexpr (detail::IsVector<T>::value) {
        if (!json.is_array()) throw CodingError("expected an array");
        T result;
        result.reserve(json.size());
        for (const auto& element : json) {
            typename T::value_type value{};
            fromJson(element, value, dates);
            result.push_back(std::move(value));
        }
        out = std::move(result);
    } else if constexpr (detail::IsTextMap<T>::value) {
        if (!json.is_object()) throw CodingError("expected an object");
        T result;
        for (const auto& [key, element] : json.items()) {
            typename T::mapped_type value{};
            fromJson(element, value, dates);
            result.emplace(key, std::move(value));
        }
        out = std::move(result);
    } else if constexpr (Record<T>) {
        if (!json.is_object()) throw CodingError("expected an object");
        T::forEachField(out, [&](const char* key, auto& field) {
            using F = std::remove_cvref_t<decltype(field)>;
            auto it = json.find(key);
            if (it == json.end() || it->is_null()) {
                if constexpr (detail::IsOptional<F>::value) {
                    field.reset();
                    return;
                } else {
                    throw CodingError(std::string("missing value for key '") + key + "'");
                }
            }
            try {
                fromJson(*it, field, dates);
            } catch (const CodingError& e) {
                throw CodingError(std::string(key) + ": " + e.what());
            }
        });
    } else {
        Codec<T>::fromJson(json, out, dates);
    }
}

/// A set is an array of its members (written in the set's order).
template <class T, class C, class A> struct Codec<std::set<T, C, A>> {
    static Json toJson(const std::set<T, C, A>& value, DateForm dates) {
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(json::toJson(element, dates));
        return array;
    }
    static void fromJson(const Json& json, std::set<T, C, A>& out, DateForm dates) {
        std::vector<T> members;
        json::fromJson(json, members, dates);
        out = std::set<T, C, A>(members.begin(), members.end());
    }
};

/// A map keyed by process ids is one flat array alternating key and value ([812, v1, 930, v2]),
/// the other platform's form for a dictionary whose keys are not texts. An odd count fails; a
/// later pair for the same key replaces an earlier one.
template <class V, class C, class A> struct Codec<std::map<std::int32_t, V, C, A>> {
    static Json toJson(const std::map<std::int32_t, V, C, A>& value, DateForm dates) {
        Json array = Json::array();
        for (const auto& [key, element] : value) {
            array.push_back(key);
            array.push_back(json::toJson(element, dates));
        }
        return array;
    }
    static void fromJson(const Json& json, std::map<std::int32_t, V, C, A>& out, DateForm dates) {
        if (!json.is_array()) throw CodingError("expected an array of keys and values");
        if (json.size() % 2 != 0) throw CodingError("a key without a value");
        std::map<std::int32_t, V, C, A> result;
        for (std::size_t i = 0; i < json.size(); i += 2) {
            std::int32_t key = 0;
            json::fromJson(json[i], key, dates);
            V element{};
            json::fromJson(json[i + 1], element, dates);
            result.insert_or_assign(key, std::move(element));
        }
        out = std::move(result);
    }
};

/// Parses JSON text strictly (no comments, no trailing data); nothing on failure.
std::optional<Json> parse(std::string_view text);

/// As `parse`, and nothing when arrays and objects nest deeper than `maxDepth`, so that
/// outside input cannot make the parser build millions of nested values.
std::optional<Json> parse(std::string_view text, std::size_t maxDepth);

/// One coder for one of the family's file forms: a date form plus the writer's options.
struct Coder {
    DateForm dates = DateForm::iso8601;
    WriteOptions options{};

    /// The encoded text, or nothing when the value cannot be encoded.
    template <class T> std::optional<std::string> encode(const T& value) const {
        try {
            return write(toJson(value, dates), options);
        } catch (const CodingError&) {
            return std::nullopt;
        }
    }

    /// Throwing form of encode, for callers that report the reason.
    template <class T> std::string encodeOrThrow(const T& value) const {
        return write(toJson(value, dates), options);
    }

    /// The decoded value, or nothing when the text is not such a document. Text nested deeper
    /// than the coders write is refused before any value is built.
    template <class T> std::optional<T> decode(std::string_view text) const {
        auto json = parse(text, maxNesting);
        if (!json) return std::nullopt;
        return decodeJson<T>(*json);
    }

    /// The decoded value of a parsed document, or nothing.
    template <class T> std::optional<T> decodeJson(const Json& json) const {
        try {
            T value{};
            fromJson(json, value, dates);
            return value;
        } catch (const CodingError&) {
            return std::nullopt;
        }
    }
};

} // namespace ulmar::json
