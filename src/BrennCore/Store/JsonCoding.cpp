/*
 * Parses JSON text without exceptions, optionally after a raw scan that refuses deep nesting.
 */
#include "BrennCore/Store/JsonCoding.h"

namespace ulmar::json {

std::optional<Json> parse(std::string_view text) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

std::optional<Json> parse(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, "[[[1]]]" is refused at its third '['.
            if (++depth > maxDepth) return std::nullopt;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closer with nothing open is ignored here; the full parse refuses it.
            --depth;
        }
    }
    return parse(text);
}

} // namespace ulmar::json
