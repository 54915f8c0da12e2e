/*
 * Codes Bytes as Base64 text, throwing CodingError when the JSON is not a string or not Base64.
 */
#include "BrennCore/Store/Bytes.h"

#include "Platform/Crypto.h"

namespace ulmar::json {

Json Codec<Bytes>::toJson(const Bytes& bytes, DateForm) {
    return Json(platform::crypto::base64Encode(bytes.value));
}

void Codec<Bytes>::fromJson(const Json& json, Bytes& out, DateForm) {
    if (!json.is_string()) throw CodingError("expected Base64 text");
    auto bytes = platform::crypto::base64Decode(json.get_ref<const std::string&>());
    if (!bytes) throw CodingError("not Base64 text");
    // Assigned only after decoding succeeds, so `out` stays untouched on either error.
    out.value = std::move(*bytes);
}

} // namespace ulmar::json
