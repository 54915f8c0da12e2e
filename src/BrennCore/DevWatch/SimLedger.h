#pragma once

// The shared ledger of booted simulators (simulators.json), as its readers use it.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

struct QueueTicket;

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

    /// A running local queue job as the ledger sees it.
    struct Job {
        std::int32_t holder = 0;
        std::optional<std::int32_t> agent;
        bool turnOnly = false;
        static Job from(const QueueTicket& ticket);
    };

    static constexpr double idleLimit = 900;
    static constexpr double freshLimit = 30;

    static std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());
    static std::filesystem::path lockURL(const std::filesystem::path& store = BrennStore::folder());

    /// Runs `body` on the stored ledger (the empty one when missing or undecodable) under
    /// simulators.lock, writes it back whole and returns it. `body` must not start another.
    static SimLedger update(const std::function<void(SimLedger&)>& body,
                            const std::filesystem::path& store = BrennStore::folder());

    /// The devices an AI agent booted that belong to no queue job, by name.
    std::vector<Device> deviceList() const;
    /// Of `deviceList`, those not of `agent` (all without one); 0 for a ledger older than 30 s.
    std::int64_t countOtherDevices(std::optional<std::int32_t> agent, Date now) const;

    /// Drops claims older than 900 s and records one claim per key (or one empty key for a
    /// boot without keys).
    static void claim(const std::vector<std::string>& keys, bool boots,
                      std::optional<std::int32_t> agent, Date now,
                      const std::filesystem::path& store = BrennStore::folder());

    /// The AI devices to shut down when a job ends, in text order.
    static std::vector<std::string>
    afterJobTargets(const std::set<std::string>& excluded, const std::set<std::string>& reallowed,
                    const std::set<std::string>& jobDevices, const std::optional<SimLedger>& ledger,
                    const std::set<std::string>& candidates, std::optional<std::int32_t> agent,
                    Date now);

    /// The upper-case UDIDs of devices with a running launchd_sim; nothing when ps fails.
    static std::optional<std::set<std::string>> bootedUDIDs(const std::string& ps = "/bin/ps");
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
