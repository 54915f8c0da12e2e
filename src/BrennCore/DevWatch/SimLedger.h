#pragma once

// The shared ledger of booted simulators (simulators.json), as its readers use it.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

struct SimLedger {
    /// One booted simulator device.
    struct Device {
        std::string udid; ///< upper case, as its key in `devices`
        std::string name;
        bool ai = false; ///< an AI agent booted it
        std::optional<std::int32_t> agent;
        Date firstSeen;
        Date lastNamed;
        bool inJob = false; ///< a running queue job uses it
        std::uint64_t bytes = 0;
        std::optional<std::int32_t> root;
        ULMAR_RECORD(Device, udid, name, ai, agent, firstSeen, lastNamed, inJob, bytes, root)

        bool aiOutsideJob() const { return ai && !inJob; }
    };

    /// A device an agent announced it uses or boots.
    struct Claim {
        std::string key;
        std::optional<std::int32_t> agent;
        Date at;
        std::optional<bool> boots;
        ULMAR_RECORD(Claim, key, agent, at, boots)
    };

    std::map<std::string, Device> devices;
    std::optional<std::map<std::string, Date>> owners;
    std::vector<Claim> claims;
    Date updated = Date::distantPast();
    ULMAR_RECORD(SimLedger, devices, owners, claims, updated)

    static std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());
    /// The stored ledger with no age test; nothing when missing or undecodable.
    static std::optional<SimLedger> load(const std::filesystem::path& file = fileURL());
    /// The stored ledger while it is fresh for display: `now` minus `updated` at most 60 s (a
    /// ledger dated in the future counts as fresh).
    static std::optional<SimLedger> read(Date now, const std::filesystem::path& file = fileURL());

    /// Runs `xcrun simctl shutdown <udid>` (15 s limit); true when it exited with 0 in time.
    /// The tool is absent on Linux, which gives false.
    static bool shutDown(const std::string& udid, const std::string& xcrun = "/usr/bin/xcrun");
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::SimLedger::Device)
ULMAR_CODING_EXTERN(ulmar::SimLedger::Claim)
ULMAR_CODING_EXTERN(ulmar::SimLedger)
