#include "Platform/PropertyList.h"

#include "Platform/Files.h"

#include <memory>
#include <plist/plist.h>

namespace ulmar::platform {

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Owned = std::unique_ptr<void, PlistFree>;

std::optional<PlistValue> fromNode(plist_t node, int depth) {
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
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::string v = text ? text : "";
        free(text);
        return PlistValue(std::move(v));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0, micro = 0;
        plist_get_date_val(node, &seconds, &micro);
        return PlistValue(PlistDate{seconds + micro / 1e6});
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        PlistData v{std::string(bytes ? bytes : "", bytes ? length : 0)};
        free(bytes);
        return PlistValue(std::move(v));
    }
    case PLIST_ARRAY: {
        PlistArray items;
        std::uint32_t count = plist_array_get_size(node);
        items.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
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
            if (!item) {
                free(key);
                result = PlistValue(std::move(entries));
                break;
            }
            auto value = fromNode(item, depth + 1);
            if (!value || !key) {
                free(key);
                break;
            }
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
            double whole = static_cast<double>(static_cast<std::int64_t>(v.sinceReference));
            if (whole > v.sinceReference) whole -= 1;
            return plist_new_date(static_cast<std::int32_t>(whole),
                                  static_cast<std::int32_t>((v.sinceReference - whole) * 1e6));
        }
        plist_t operator()(const PlistData& v) const {
            return plist_new_data(v.bytes.data(), v.bytes.size());
        }
        plist_t operator()(const PlistArray& v) const {
            plist_t node = plist_new_array();
            for (const auto& item : v)
                plist_array_append_item(node, toNode(item));
            return node;
        }
        plist_t operator()(const PlistDict& v) const {
            plist_t node = plist_new_dict();
            for (const auto& [key, item] : v)
                plist_dict_set_item(node, key.c_str(), toNode(item));
            return node;
        }
    };
    return std::visit(Visitor{}, value.value);
}

} // namespace

std::optional<PlistValue> parsePropertyList(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    std::string copy(bytes); // the XML reader wants a terminated buffer
    plist_t root = nullptr;
    plist_from_memory(copy.c_str(), static_cast<std::uint32_t>(copy.size()), &root);
    Owned owned(root);
    return fromNode(root, 0);
}

std::string xmlPropertyList(const PlistValue& value) {
    Owned node(toNode(value));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(node.get()), &xml, &length);
    std::string text(xml ? xml : "", xml ? length : 0);
    free(xml);
    return text;
}

std::optional<PlistValue> readPropertyList(const std::filesystem::path& file, std::size_t limit) {
    auto bytes = readFile(file, limit);
    if (!bytes) return std::nullopt;
    return parsePropertyList(*bytes);
}

} // namespace ulmar::platform
