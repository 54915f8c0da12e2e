/*
 * Makes random screen session names and checks a name's prefix and length.
 */
#include "RemoteCore/Messages/RemoteScreen.h"

#include "Platform/SecureRandom.h"
#include "Platform/Text.h"

namespace ulmar::RemoteScreen {

namespace {

std::string named(std::string_view start) {
    std::string name(start);
    name += text::lowercased(platform::newUUID().substr(0, 8));
    return name;
}

} // namespace

std::string newSession() {
    return named(prefix);
}

std::string newProbeSession() {
    return named(probePrefix);
}

bool isSession(std::string_view name) {
    // A new session has 7 + 8 = 15 characters and a probe 13 + 8 = 21, so probes pass this check
    // as well.
    return name.starts_with(prefix) && text::characterCount(name) <= maxSessionLength;
}

} // namespace ulmar::RemoteScreen
