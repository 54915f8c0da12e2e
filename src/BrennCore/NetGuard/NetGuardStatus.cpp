/*
 * Reads the guard's status file and accepts it only from a running guard with a recent date.
 */
#include "BrennCore/NetGuard/NetGuardStatus.h"
#include "BrennCore/Store/JsonCoding.h"

#include <cmath>

namespace ulmar {

std::optional<NetGuardStatus> NetGuardStatus::read(const std::filesystem::path& folder, Date now) {
    auto bytes = BrennStore::readData(folder / NetGuardFiles::status);
    auto status = bytes ? NetGuardFiles::coder.decode<NetGuardStatus>(*bytes) : std::nullopt;
    if (!status || !status->enabled) return std::nullopt;
    // The comparison is negated, so a difference that is not a number also counts as out of date.
    // A status dated 75 s before now is refused, and one dated 30 s after now is accepted.
    if (!(std::fabs(status->date - now) < NetGuardFiles::statusMaxAge)) return std::nullopt;
    return status;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::NetGuardService)
ULMAR_CODING_INSTANCE(ulmar::NetGuardUsage)
ULMAR_CODING_INSTANCE(ulmar::NetGuardLinkStatus)
ULMAR_CODING_INSTANCE(ulmar::NetGuardStatus)
