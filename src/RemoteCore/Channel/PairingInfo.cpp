/*
 * Turns a Mac's pairing offer into a link of one flavour and back, and supplies the base64url
 * coding used for its key. url writes the query items in a fixed order. fromURL accepts a link
 * only after checking scheme, host, all four values, NUL bytes and the decoded key length.
 */
#include "RemoteCore/Channel/PairingInfo.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Crypto.h"

#include <algorithm>

namespace ulmar {

namespace {

constexpr std::size_t keySize = 32;

// Returns the first item with the name, so a later repeat is ignored.
std::optional<std::string> firstValue(const std::vector<platform::WebURL::QueryItem>& items,
                                      std::string_view name) {
    auto found = std::find_if(items.begin(), items.end(),
                              [&](const auto& item) { return item.first == name; });
    if (found == items.end()) return std::nullopt;
    return found->second;
}

} // namespace

platform::WebURL PairingInfo::url(const LinkFlavor& flavor) const {
    platform::WebURL link;
    link.scheme = flavor.scheme;
    link.authority = "pair";
    // v is always 1 here; fromURL does not read it.
    link.setQueryItems({{"v", "1"},
                        {"id", macID},
                        {"name", macName},
                        {"key", base64URLString(key.value)},
                        {"code", code}});
    return link;
}

std::optional<PairingInfo> PairingInfo::fromURL(const platform::WebURL& url,
                                                const LinkFlavor& flavor) {
    if (url.scheme != flavor.scheme || url.host() != "pair") return std::nullopt;
    auto items = url.queryItems();
    if (!items) return std::nullopt;
    auto id = firstValue(*items, "id"), name = firstValue(*items, "name"),
         key = firstValue(*items, "key"), code = firstValue(*items, "code");
    if (!id || !name || !key || !code) return std::nullopt;
    // The identifier and code end up in paths and file names, where a NUL would cut them.
    for (const auto* text : {&*id, &*name, &*code})
        if (text->find('\0') != std::string::npos) return std::nullopt;
    auto keyBytes = base64URLData(*key);
    // A 32-byte key is 43 base64url characters; any other decoded length is refused.
    if (!keyBytes || keyBytes->size() != keySize) return std::nullopt;
    return PairingInfo{*id, *name, Bytes{std::move(*keyBytes)}, *code};
}

std::string base64URLString(std::string_view bytes) {
    std::string text = platform::crypto::base64Encode(bytes);
    // Example: bytes FB FF encode as "+/8=", which becomes "-_8".
    std::erase(text, '=');
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::optional<std::string> base64URLData(std::string_view text) {
    std::string standard(text);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    // Restores the padding removed on encode: "-_8" becomes "+/8=" before decoding.
    while (standard.size() % 4 != 0)
        standard.push_back('=');
    return platform::crypto::base64Decode(standard);
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::PairingInfo)
