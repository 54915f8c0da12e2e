#include "RemoteCore/Messages/RemoteStatus.h"

namespace ulmar {

std::string RemoteApp::id() const {
    return bundlePath + "#" + std::to_string(pid);
}

} // namespace ulmar
