/*
 * Implements the byte-level sealing of SealedBox and the trimmed feed that LiveProgress seals for
 * the relay. sealBytes and openBytes first check the key size, then seal or open a
 * ChaCha20-Poly1305 box carried as Base64. sealed builds a reduced copy of the feed for each trim
 * level in turn and returns the first sealed text that fits sealedLimit.
 */
#include "RemoteCore/Progress/SealedBox.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Crypto.h"
#include "Platform/SecureRandom.h"
#include "Platform/Text.h"
#include "RemoteCore/Progress/LiveProgress.h"

#include <array>
#include <cstddef>

namespace ulmar {

namespace crypto = platform::crypto;

std::optional<std::string> SealedBox::sealBytes(std::string_view plaintext, std::string_view key) {
    if (key.size() != crypto::chaChaPolyKeySize) return std::nullopt;
    std::array<std::byte, crypto::chaChaPolyNonceSize> nonce;
    // The nonce travels inside the box, which is why openBytes passes only the key and the decoded
    // box.
    platform::secureRandomBytes(nonce);
    auto box = crypto::chaChaPolySeal(
        key, {reinterpret_cast<const char*>(nonce.data()), nonce.size()}, plaintext);
    if (!box) return std::nullopt;
    return crypto::base64Encode(*box);
}

std::optional<std::string> SealedBox::openBytes(std::string_view text, std::string_view key) {
    if (key.size() != crypto::chaChaPolyKeySize) return std::nullopt;
    auto box = crypto::base64Decode(text);
    if (!box) return std::nullopt;
    return crypto::chaChaPolyOpen(key, *box);
}

std::optional<std::string> LiveProgress::sealed(std::string_view key) const {
    if (key.size() != crypto::chaChaPolyKeySize) return std::nullopt;
    auto leader = lead();
    // These are the unfinished items other than the lead, in the order of items; at each level the
    // first level.others of them go out as bare states.
    std::vector<const Item*> others;
    for (const auto& item : items)
        if (item.state != State::done && (!leader || item.id != leader->id))
            others.push_back(&item);
    for (const auto& level : trimLevels) {
        // Each level starts from a fresh feed with the same mac and extra, so trimming never
        // builds up across levels.
        LiveProgress feed{mac, {}, extra};
        if (leader) {
            Item head = *leader;
            head.title = std::string(text::prefix(head.title, level.title));
            if (head.text) head.text = std::string(text::prefix(*head.text, level.text));
            feed.items.push_back(std::move(head));
        }
        for (std::size_t i = 0; i < others.size() && i < level.others; ++i)
            feed.items.push_back(Item{"", "", others[i]->state, {}, {}, {}, Date{0}, ""});
        auto text = SealedBox::seal(feed, key);
        // Levels grow stricter, and the last one, {24, 32, 0}, drops every other item. A failed
        // seal just moves on to the next level.
        if (text && text->size() <= sealedLimit) return text;
    }
    return std::nullopt;
}

std::optional<LiveProgress> LiveProgress::unsealed(std::string_view text, std::string_view key) {
    return SealedBox::open<LiveProgress>(text, key);
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::LiveTokenBox)
