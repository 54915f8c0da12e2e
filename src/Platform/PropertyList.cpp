/*
 * Converts between PlistValue trees and libplist nodes. parsePropertyList screens binary input,
 * hands the bytes to plist_from_memory and walks the node tree with fromNode. xmlPropertyList and
 * fitsPropertyList build a node tree with toNode. Each node tree is held by Owned, so it is freed
 * on every return path, including a conversion that fails partway. A failure anywhere in a subtree
 * makes the whole conversion give nothing, so a partial tree is never returned.
 */
#include "Platform/PropertyList.h"

#include "Platform/Files.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <plist/plist.h>

namespace ulmar::platform {

namespace {

// Deleter that lets unique_ptr free a libplist node tree.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Owned = std::unique_ptr<void, PlistFree>;

// libplist 2.2 asserts, ending the program, when it hands out a key or text holding U+0000,
// which only the binary form can carry: such a list is refused before its tree is read.
bool binaryTextHoldsNul(std::string_view bytes) {
    // The binary form begins with the 8-byte "bplist00" header and ends with a 32-byte trailer.
    // Shorter input is left for libplist to judge.
    constexpr std::size_t header = 8, trailerSize = 32;
    if (!bytes.starts_with("bplist00") || bytes.size() < header + trailerSize) return false;
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    auto big = [&](std::size_t at, std::size_t size) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i)
            v = v << 8 | byte(at + i);
        return v;
    };
    const std::size_t end = bytes.size() - trailerSize;
    const std::size_t offsetSize = byte(end + 6);
    // Big-endian fields of the trailer: the size of each offset, the object count and the start of
    // the offset table.
    const std::uint64_t count = big(end + 8, 8), table = big(end + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table < header || table > end) return false;
    // The count is capped by the room the table has: 10 bytes of table with 2-byte offsets allow
    // at most 5 entries, even when the trailer claims 1000.
    const std::uint64_t entries = std::min<std::uint64_t>(count, (end - table) / offsetSize);
    for (std::uint64_t i = 0; i < entries; ++i) {
        std::uint64_t at = big(table + i * offsetSize, offsetSize);
        // Offsets pointing outside the object area are skipped rather than read.
        if (at < header || at >= end) continue;
        const unsigned kind = byte(at) >> 4; // 5: ASCII text, 6: UTF-16 text
        if (kind != 5 && kind != 6) continue;
        std::uint64_t length = byte(at) & 0xf, start = at + 1;
        // As read here, a low nibble of 0xf means the length follows as an integer marker with
        // high nibble 1, whose low nibble n gives 2^n bytes. For example, 0x11 means a 2-byte
        // length.
        if (length == 0xf) {
            if (start >= end || byte(start) >> 4 != 1) continue;
            const std::size_t size = std::size_t{1} << (byte(start) & 0xf);
            if (size > 8 || start + 1 + size > end) continue;
            length = big(start + 1, size);
            start += 1 + size;
        }
        const std::uint64_t unit = kind == 6 ? 2 : 1;
        // Dividing the remaining space avoids an overflow that multiplying the length by the unit
        // could cause.
        if (length > (end - start) / unit) continue;
        for (std::uint64_t j = 0; j < length; ++j)
            if (byte(start + j * unit) == 0 && (unit == 1 || byte(start + j * unit + 1) == 0))
                return true;
    }
    return false;
}

// Dates travel as 32-bit seconds; libplist gives INT32_MIN for a NaN, an infinity or a date
// out of that range, so that second itself is refused too.
bool dateFits(double sinceReference) {
    // Uses the floor to match toNode's seconds. -2147483647.2 floors to INT32_MIN and is refused,
    // while -2147483646.5 floors to -2147483647 and fits.
    return std::isfinite(sinceReference) && std::floor(sinceReference) > INT32_MIN &&
           std::floor(sinceReference) <= INT32_MAX;
}

std::optional<PlistValue> fromNode(plist_t node, int depth) {
    // A null node (a failed parse or a missing child) and nesting past plistDepthLimit both give
    // nothing.
    if (!node || depth > plistDepthLimit) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return PlistValue(v != 0);
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return PlistValue(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PlistValue(v);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // Uses the reported length instead of stopping at a zero byte.
        return PlistValue(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0, micro = 0;
        plist_get_date_val(node, &seconds, &micro);
        if (seconds == INT32_MIN || micro < 0 || micro >= 1'000'000) return std::nullopt;
        // The microseconds come without their sign: they count away from zero.
        return PlistValue(PlistDate{seconds + (seconds < 0 ? -micro : micro) / 1e6});
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        PlistData v{std::string(bytes ? bytes : "", bytes ? length : 0)};
        // libplist hands out its own copy of the data, freed here.
        free(bytes);
        return PlistValue(std::move(v));
    }
    case PLIST_ARRAY: {
        PlistArray items;
        std::uint32_t count = plist_array_get_size(node);
        items.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            // One item that fails fails the whole array.
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PlistValue(std::move(items));
    }
    case PLIST_DICT: {
        PlistDict entries;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        std::optional<PlistValue> result;
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            // A null item marks the end of the iteration; the key, if any, is still freed.
            if (!item) {
                free(key);
                result = PlistValue(std::move(entries));
                break;
            }
            auto value = fromNode(item, depth + 1);
            // Leaves `result` empty, so the whole dictionary gives nothing.
            if (!value || !key) {
                free(key);
                break;
            }
            // When a key repeats, the last value wins.
            entries.insert_or_assign(key, std::move(*value));
            free(key);
        }
        free(iter);
        return result;
    }
    default: // uid and anything newer: not a value of the stores we read
        return std::nullopt;
    }
}

plist_t toNode(const PlistValue& value) {
    struct Visitor {
        plist_t operator()(bool v) const { return plist_new_bool(v); }
        plist_t operator()(std::int64_t v) const {
            return plist_new_uint(static_cast<std::uint64_t>(v));
        }
        plist_t operator()(double v) const { return plist_new_real(v); }
        plist_t operator()(const std::string& v) const { return plist_new_string(v.c_str()); }
        plist_t operator()(const PlistDate& v) const {
            if (!dateFits(v.sinceReference)) return nullptr;
            // Truncation toward zero, stepped down when that overshoots, gives the floor. For
            // example, 10.5 gives 10 seconds and 500000 microseconds, and -5.25 gives -6 seconds
            // and 750000.
            double whole = static_cast<double>(static_cast<std::int64_t>(v.sinceReference));
            if (whole > v.sinceReference) whole -= 1;
            return plist_new_date(static_cast<std::int32_t>(whole),
                                  static_cast<std::int32_t>((v.sinceReference - whole) * 1e6));
        }
        plist_t operator()(const PlistData& v) const {
            return plist_new_data(v.bytes.data(), v.bytes.size());
        }
        plist_t operator()(const PlistArray& v) const {
            // If a child fails, Owned frees the partly built array; each appended child becomes
            // part of the array's tree.
            Owned node(plist_new_array());
            for (const auto& item : v) {
                plist_t child = toNode(item);
                if (!child) return nullptr;
                plist_array_append_item(node.get(), child);
            }
            return node.release();
        }
        plist_t operator()(const PlistDict& v) const {
            Owned node(plist_new_dict());
            for (const auto& [key, item] : v) {
                plist_t child = toNode(item);
                // Returning here frees the partial dictionary through Owned.
                if (!child) return nullptr;
                plist_dict_set_item(node.get(), key.c_str(), child);
            }
            return node.release();
        }
    };
    return std::visit(Visitor{}, value.value);
}

} // namespace

bool fitsPropertyList(const PlistValue& value) {
    // Builds the full tree and frees it at once; true only when every value converts, such as
    // every date being in range.
    return Owned(toNode(value)) != nullptr;
}

std::optional<PlistValue> parsePropertyList(std::string_view bytes) {
    // plist_from_memory takes a 32-bit length, so larger input is refused, as is empty input.
    if (bytes.empty() || bytes.size() > UINT32_MAX || binaryTextHoldsNul(bytes))
        return std::nullopt;
    std::string copy(bytes); // the XML reader wants a terminated buffer
    plist_t root = nullptr;
    plist_from_memory(copy.c_str(), static_cast<std::uint32_t>(copy.size()), &root);
    // Owned also covers a failed parse: root stays null and fromNode gives nothing.
    Owned owned(root);
    return fromNode(root, 0);
}

std::string xmlPropertyList(const PlistValue& value) {
    Owned node(toNode(value));
    // A value that does not convert gives an empty string.
    if (!node) return {};
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(node.get()), &xml, &length);
    // Takes libplist's reported length and frees its buffer with free.
    std::string text(xml ? xml : "", xml ? length : 0);
    free(xml);
    return text;
}

std::optional<PlistValue> readPropertyList(const std::filesystem::path& file, std::size_t limit) {
    auto bytes = readFile(file, limit);
    // readFile gives nothing when the file cannot be read within `limit`.
    if (!bytes) return std::nullopt;
    return parsePropertyList(*bytes);
}

} // namespace ulmar::platform
