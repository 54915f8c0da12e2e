#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// The AI quota as the phone receives it: each provider's main windows with their forecasts.
struct RemoteQuota {
    struct Window {
        bool week = false; ///< a weekly rather than a five-hour window
        std::int64_t remaining = 0;
        std::optional<Date> resets;
        std::optional<Date> runsOut; ///< only when the forecast says it runs out
        ULMAR_RECORD(Window, week, remaining, resets, runsOut)

        /// "week" or "5h"; computed, never sent.
        std::string id() const { return week ? "week" : "5h"; }
    };

    struct Provider {
        std::string id;
        std::string name;
        std::vector<Window> windows;
        std::optional<Date> readAt;
        std::optional<bool> failed; ///< the Mac writes true or nothing
        ULMAR_RECORD(Provider, id, name, windows, readAt, failed)

        /// The window's remaining percent, or nothing when it reset after the last reading
        /// (or the provider was never read).
        std::optional<std::int64_t> remaining(const Window& window, Date now) const;
    };

    std::vector<Provider> providers;
    ULMAR_RECORD(RemoteQuota, providers)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RemoteQuota::Window)
ULMAR_CODING_EXTERN(ulmar::RemoteQuota::Provider)
ULMAR_CODING_EXTERN(ulmar::RemoteQuota)
