/*
 * Decides whether a provider's stored window figure still holds at a given time.
 */
#include "RemoteCore/Messages/RemoteQuota.h"
#include "BrennCore/Store/JsonCoding.h"

namespace ulmar {

std::optional<std::int64_t> RemoteQuota::Provider::remaining(const Window& window, Date now) const {
    if (!readAt) return std::nullopt;
    // Example: read at 9:00, reset at 10:00; at 9:30 the figure stands, at 10:30 nothing is
    // returned.
    if (!window.resets || now < *window.resets || *readAt >= *window.resets)
        return window.remaining;
    return std::nullopt;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::RemoteQuota::Window)
ULMAR_CODING_INSTANCE(ulmar::RemoteQuota::Provider)
ULMAR_CODING_INSTANCE(ulmar::RemoteQuota)
