/*
 * Builds an app row's key from its bundle path and pid.
 */
#include "RemoteCore/Messages/RemoteStatus.h"

namespace ulmar {

// Example: "/A.app" with pid 42 gives "/A.app#42".
std::string appFigures::rowID(const std::string& bundlePath, std::int32_t pid) {
    return bundlePath + "#" + std::to_string(pid);
}

std::string RemoteApp::id() const {
    return appFigures::rowID(bundlePath, pid);
}

} // namespace ulmar
