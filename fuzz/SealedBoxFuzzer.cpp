// Sealed texts from a phone or the relay through the box opener, and the strict Base64 under
// it. An opened box must be exactly what was sealed, and a changed one must never open.
#include "Platform/Crypto.h"
#include "RemoteCore/Progress/LiveProgress.h"
#include "RemoteCore/Progress/SealedBox.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace ulmar;
namespace crypto = platform::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string key(32, '\x5a');
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // Foreign text: opens as nothing (or, should it ever open, as a whole value).
    SealedBox::open<LiveTokenBox>(input, key);
    LiveProgress::unsealed(input, key);
    if (auto bytes = crypto::base64Decode(input); bytes && crypto::base64Encode(*bytes) != input)
        __builtin_trap(); // one text per box

    // The input as plaintext: it opens as itself, and no flipped bit lets it open.
    auto sealed = SealedBox::sealBytes(input, key);
    if (!sealed || SealedBox::openBytes(*sealed, key) != input) __builtin_trap();
    auto box = *crypto::base64Decode(*sealed);
    std::size_t at = size ? data[0] % box.size() : 0;
    box[at] = static_cast<char>(box[at] ^ (1 << (size > 1 ? data[1] % 8 : 0)));
    if (SealedBox::openBytes(crypto::base64Encode(box), key)) __builtin_trap();
    if (SealedBox::openBytes(crypto::base64Encode(box.substr(0, box.size() - 1)), key))
        __builtin_trap();
    return 0;
}
