#pragma once

// The shared verdict on the iOS simulator service (sim-health.json), as its readers use it.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

struct SimHealth {
    enum class State { ok, notResponding, unavailable };

    /// The verdict on one booted device.
    struct Device {
        std::string name;
        std::int64_t misses = 0;
        bool down = false;
        std::optional<Date> since;
        Date checked;
        std::optional<std::int32_t> probePID;
        std::optional<std::uint64_t> probeStart;
        ULMAR_RECORD(Device, name, misses, down, since, checked, probePID, probeStart)
    };

    State state = State::ok;
    std::optional<Date> since;
    Date checked = Date::distantPast();
    std::int64_t misses = 0;
    std::optional<std::string> detail;
    std::map<std::string, Device> devices;
    std::optional<std::int32_t> probePID;
    std::optional<std::uint64_t> probeStart;
    ULMAR_RECORD(SimHealth, state, since, checked, misses, detail, devices, probePID, probeStart)

    /// How long a "not responding" verdict counts.
    static constexpr double verdictLifetime = 600;

    bool isNotResponding() const { return state == State::notResponding; }
    /// The test every reader applies: not responding, and checked less than 600 s before `now`.
    bool isNotResponding(Date now) const {
        return isNotResponding() && now - checked < verdictLifetime;
    }

    static std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());
    /// The stored verdict; nothing when the file is missing or does not decode.
    static std::optional<SimHealth> read(const std::filesystem::path& file = fileURL());

    /// Every device identifier in the text, upper case, duplicates kept.
    static std::vector<std::string> udids(std::string_view text);
    /// The names that exactly one device carries.
    static std::set<std::string> uniqueNames(const std::map<std::string, std::string>& names);
    /// The devices the command lines name, by identifier or by a unique name: UDID (upper case)
    /// to name.
    static std::map<std::string, std::string>
    findDevices(const std::vector<std::string>& commandLines,
                const std::map<std::string, std::string>& names);
};
ULMAR_ENUM_TEXT(SimHealth::State, ok, notResponding, unavailable)

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::SimHealth::Device)
ULMAR_CODING_EXTERN(ulmar::SimHealth)
