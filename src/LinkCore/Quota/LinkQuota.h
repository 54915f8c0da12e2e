#pragma once

#include "BrennCore/Quota/AIQuotaReader.h"
#include "BrennCore/Store/Executor.h"
#include "RemoteCore/Messages/RemoteQuota.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

/// The stored quota converted for the paired phone.
namespace ulmar::LinkQuota {

/// Where the conversion reads the quota and how it refreshes it in the background.
struct Setup {
    AIQuotaReader::Place place;
    AIQuotaReader::Sources sources;
    Executor* background = nullptr; ///< none: a thread of its own for each refresh
    /// One background refresh at a time in a process; a request while one runs is dropped.
    std::atomic<bool> refreshing{false};

    /// The data folder, the standard sources and a thread of its own.
    static Setup& standard();
};

/// A provider whose last ask is older than this starts a background refresh.
inline constexpr double refreshAge = 900;

/// Every stored provider with its main windows and run-out forecasts; nothing when no quota is
/// stored. Starts a refresh of `ids` in the background, without waiting, when the stored quota
/// is old; its outcome reaches the phone on a later request.
std::optional<RemoteQuota> remoteQuota(Date now, const std::vector<std::string>& ids,
                                       Setup& setup = Setup::standard());

} // namespace ulmar::LinkQuota
