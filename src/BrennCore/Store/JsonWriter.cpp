/*
 * Writes a parsed JSON value as text in the family's own style. write starts the recursive
 * writeValue at depth 0. writeValue switches on the value's type and recurses into arrays and
 * objects one depth deeper. Strings are escaped by hand, with bad UTF-8 replaced; whole floats are
 * written as integers; pretty output indents with newline. Non-finite numbers, binary values and
 * nesting past maxNesting throw CodingError.
 */
#include "BrennCore/Store/JsonWriter.h"

#include "Platform/Text.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace ulmar::json {

namespace {

void writeString(std::string& out, const std::string& s, bool escapeSlash) {
    out.push_back('"');
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += escapeSlash ? "\\/" : "/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xf]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            ++i;
            continue;
        }
        // Copy a well-formed multi-byte sequence; an invalid byte becomes U+FFFD.
        std::size_t start = i;
        // This branch has no ++i, so the loop moves on only by the advance of i inside
        // decodeScalar.
        if (!text::decodeScalar(s, i))
            out += "\xEF\xBF\xBD";
        else
            out.append(s, start, i - start);
    }
    out.push_back('"');
}

// With no format given, to_chars writes the shortest round-trip text, and 32 characters are enough
// for any int64, uint64 or double.
template <class N> void writeNumber(std::string& out, N value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// Compact output gets no whitespace at all; pretty output puts each element on its own line, two
// spaces per depth.
void newline(std::string& out, const WriteOptions& o, int depth) {
    if (!o.pretty) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void writeValue(std::string& out, const nlohmann::json& v, const WriteOptions& o, int depth) {
    // The outermost value is at depth 0: a container at depth 512 would be the 513th level.
    if (v.is_structured() && depth >= static_cast<int>(maxNesting))
        throw CodingError("JSON nested too deeply");
    using T = nlohmann::json::value_t;
    switch (v.type()) {
    case T::null:
    // A discarded value, the result of a failed parse, is written as null.
    case T::discarded:
        out += "null";
        break;
    case T::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case T::number_integer:
        writeNumber(out, v.get<std::int64_t>());
        break;
    case T::number_unsigned:
        writeNumber(out, v.get<std::uint64_t>());
        break;
    case T::number_float: {
        double d = v.get<double>();
        if (!std::isfinite(d)) throw CodingError("a number that is not finite cannot be encoded");
        // Whole numbers are written out in full below 1e16, as the family's other writers do
        // ("1800000000", not "1.8e+09"); the shortest form otherwise.
        if (d != 0 && d == std::trunc(d) && std::fabs(d) < 1e16)
            writeNumber(out, static_cast<std::int64_t>(d));
        else
            writeNumber(out, d);
        break;
    }
    case T::string:
        writeString(out, v.get_ref<const std::string&>(), o.escapeSlash);
        break;
    case T::binary:
        throw CodingError("binary data cannot be encoded");
    case T::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : v) {
            if (!first) out.push_back(',');
            first = false;
            newline(out, o, depth + 1);
            writeValue(out, element, o, depth + 1);
        }
        // An empty container prints as [] or {}, with no newline inside.
        if (!first) newline(out, o, depth);
        out.push_back(']');
        break;
    }
    case T::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : v.items()) { // nlohmann's object keeps keys sorted
            if (!first) out.push_back(',');
            first = false;
            newline(out, o, depth + 1);
            writeString(out, key, o.escapeSlash);
            // Pretty output puts spaces around the colon; compact output uses a bare colon.
            out += o.pretty ? " : " : ":";
            writeValue(out, element, o, depth + 1);
        }
        if (!first) newline(out, o, depth);
        out.push_back('}');
        break;
    }
    }
}

} // namespace

// Throws CodingError rather than returning partial text; Coder::encode turns that into nothing.
std::string write(const nlohmann::json& value, const WriteOptions& options) {
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

} // namespace ulmar::json
