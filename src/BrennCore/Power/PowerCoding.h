#pragma once

// JSON coding the power records need beyond the shared rules: maps keyed by a measure, and
// records written with their keys in declaration order (the outage rule's stored form).

#include "BrennCore/Power/PowerRecords.h"
#include "BrennCore/Store/JsonCoding.h"

#include <map>

namespace ulmar::json {

/// A map keyed by a measure is an object whose member names are the measures' raw texts.
template <class V> struct Codec<std::map<PowerMeasure, V>> {
    static Json toJson(const std::map<PowerMeasure, V>& value, DateForm dates) {
        Json object = Json::object();
        for (const auto& [key, element] : value)
            object[std::string(enumText(key))] = json::toJson(element, dates);
        return object;
    }
    static void fromJson(const Json& json, std::map<PowerMeasure, V>& out, DateForm dates) {
        if (!json.is_object()) throw CodingError("expected an object");
        std::map<PowerMeasure, V> result;
        for (const auto& [key, element] : json.items()) {
            auto measure = enumFromText<PowerMeasure>(key);
            if (!measure) throw CodingError("unknown measure '" + key + "'");
            V v{};
            json::fromJson(element, v, dates);
            result.emplace(*measure, std::move(v));
        }
        out = std::move(result);
    }
};

/// The value as JSON text with every record's keys in declaration order (nested records too);
/// other values as the shared writer writes them. Throws CodingError as `write` does.
template <class T> std::string writeInFieldOrder(const T& value, const Coder& coder) {
    if constexpr (Record<T>) {
        std::string out = "{";
        bool first = true;
        T::forEachField(value, [&](const char* key, const auto& field) {
            using F = std::remove_cvref_t<decltype(field)>;
            std::string text;
            if constexpr (detail::IsOptional<F>::value) {
                if (!field) return;
                text = writeInFieldOrder(*field, coder);
            } else {
                text = writeInFieldOrder(field, coder);
            }
            if (!first) out += ",";
            first = false;
            out += write(Json(key), coder.options);
            out += ":";
            out += text;
        });
        return out + "}";
    } else {
        return write(toJson(value, coder.dates), coder.options);
    }
}

} // namespace ulmar::json
