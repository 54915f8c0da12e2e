#pragma once

// Source checks of programs from the App Store and from TestFlight.

#include "BrennCore/Updates/AppUpdates.h"

#include <nlohmann/json_fwd.hpp>

namespace ulmar::AppUpdates {

/// What the lookup answer yields.
struct LookupAnswer {
    std::string version;
    std::optional<std::string> trackViewUrl;
    std::optional<std::string> minimumOsVersion;
    std::optional<std::int64_t> trackId;
    bool isSoftware = false; ///< `kind` is exactly "software"
    bool operator==(const LookupAnswer&) const = default;
};

/// What the store's web page yields.
struct StorePage {
    std::string version;
    std::optional<std::string> minimumOS;
    bool operator==(const StorePage&) const = default;
};

std::optional<LookupAnswer> readLookup(std::string_view bytes);
std::optional<StorePage> readStorePage(std::string_view bytes);
/// The object under "data" and in it under "shelfMapping", when both are objects.
const nlohmann::json* shelfMapping(const nlohmann::json& object);
/// Every text inside the value that contains "macOS", depth first.
std::vector<std::string> macOSTexts(const nlohmann::json& value);

/// The lookup address: the lookup service's "/lookup" with bundleId, country and entity.
std::string lookupURL(const Hosts& hosts, const std::string& bundleID, const std::string& country);
/// The store page address for the listing; nothing when it does not form an address.
std::optional<std::string> storePageURL(const Hosts& hosts, const std::string& country,
                                        std::int64_t trackId);

void checkStore(const Candidate& candidate, const std::shared_ptr<const CheckRun>& run,
                std::function<void(Outcome)> done);
Outcome checkTestFlight(const Candidate& candidate, const CheckRun& run);

} // namespace ulmar::AppUpdates
