// The responder's first handshake message, from a stranger: the input read as message 1 must
// fail cleanly; and the input as the hello payload of a genuine message 1 must come out
// unchanged, then decode as a hello or as nothing.
#include "RemoteCore/Channel/NoiseIK.h"
#include "RemoteCore/Channel/SecureChannel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace ulmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto macKey = NoiseIK::PrivateKey::fromRaw(std::string(32, 'm'));
    static const auto phoneKey = NoiseIK::PrivateKey::fromRaw(std::string(32, 'p'));
    std::string_view input(reinterpret_cast<const char*>(data), size);

    NoiseIK stranger(NoiseIK::Role::responder, macKey, std::nullopt, "UlmarKovel/1");
    try {
        stranger.readFirstMessage(input);
        // Only a message sealed for this key could get here, which random input never is.
    } catch (const std::exception&) {
        if (stranger.step() != 0) __builtin_trap();
    }

    NoiseIK initiator(NoiseIK::Role::initiator, phoneKey, macKey.publicKey(), "UlmarKovel/1");
    NoiseIK responder(NoiseIK::Role::responder, macKey, std::nullopt, "UlmarKovel/1");
    auto payload = responder.readFirstMessage(initiator.writeFirstMessage(input));
    if (payload != input || responder.rs()->raw() != phoneKey.publicKey().raw()) __builtin_trap();
    if (auto hello = RemoteHello::decode(payload)) {
        auto again = RemoteHello::decode(hello->encoded());
        if (!again || again->name != hello->name || again->pairingCode != hello->pairingCode)
            __builtin_trap();
    }
    return 0;
}
