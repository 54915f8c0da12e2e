#include "BrennCore/Store/JsonCoding.h"

namespace ulmar::json {

std::optional<Json> parse(std::string_view text) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

} // namespace ulmar::json
