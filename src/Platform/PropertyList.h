#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ulmar::platform {

/// A property-list date: seconds since 1 January 2001 UTC, as the format stores it.
struct PlistDate {
    double sinceReference = 0;
    bool operator==(const PlistDate&) const = default;
};

/// Raw bytes of a `data` entry.
struct PlistData {
    std::string bytes;
    bool operator==(const PlistData&) const = default;
};

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;

/// One value of a property list, keeping its type.
struct PlistValue {
    using Variant = std::variant<bool, std::int64_t, double, std::string, PlistDate, PlistData,
                                 PlistArray, PlistDict>;
    Variant value;

    PlistValue() : value(false) {}
    PlistValue(bool v) : value(v) {}
    PlistValue(int v) : value(std::int64_t{v}) {}
    PlistValue(std::int64_t v) : value(v) {}
    PlistValue(double v) : value(v) {}
    PlistValue(const char* v) : value(std::string(v)) {}
    PlistValue(std::string v) : value(std::move(v)) {}
    PlistValue(PlistDate v) : value(v) {}
    PlistValue(PlistData v) : value(std::move(v)) {}
    PlistValue(PlistArray v) : value(std::move(v)) {}
    PlistValue(PlistDict v) : value(std::move(v)) {}

    template <typename T> const T* as() const { return std::get_if<T>(&value); }
    bool operator==(const PlistValue& other) const { return value == other.value; }
};

/// Values nested deeper than this are refused, so hostile files cannot exhaust the stack.
inline constexpr int plistDepthLimit = 256;

/// Parses an XML or binary property list; nothing when the bytes are not one.
std::optional<PlistValue> parsePropertyList(std::string_view bytes);

/// Whether the value can be written: its dates are finite and fit 32-bit seconds.
bool fitsPropertyList(const PlistValue& value);

/// The XML form of the value; empty when it does not fit a property list.
std::string xmlPropertyList(const PlistValue& value);

/// Reads and parses a property-list file (a regular file of at most `limit` bytes).
std::optional<PlistValue> readPropertyList(const std::filesystem::path& file,
                                           std::size_t limit = 16u << 20);

} // namespace ulmar::platform
