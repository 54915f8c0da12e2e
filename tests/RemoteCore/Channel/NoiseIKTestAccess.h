#pragma once

#include "RemoteCore/Channel/NoiseIK.h"

namespace ulmar {

/// Reaches what only tests may set on a handshake state.
struct NoiseIKTestAccess {
    static void setEphemeral(NoiseIK& noise, NoiseIK::PrivateKey key) {
        noise.ephemeralForTest_ = std::move(key);
    }
};

} // namespace ulmar
