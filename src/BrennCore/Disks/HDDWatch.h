#pragma once

// What a monitor remembers between its SMART passes over enclosure disks, so that a device is
// opened sparingly and each reading carries the counters of the one before; and whether a Time
// Machine backup runs.

#include "BrennCore/Disks/HDDHealth.h"
#include "BrennCore/Store/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// One disk found behind an enclosure-services device, before any reading.
struct HDDUnit {
    std::string id;
    std::string name;
    std::optional<std::uint64_t> activity; ///< bytes read plus written since the disk appeared
    bool operator==(const HDDUnit&) const = default;
};

struct HDDWatch {
    std::map<std::string, Date> lastTry;
    std::map<std::string, std::uint64_t> lastActivity;
    std::map<std::string, HDDHealth> readings;

    static constexpr double retryInterval = 3600;

    struct Merged {
        std::vector<HDDHealth> readings;
        std::vector<std::string> waiting;
    };

    bool isDue(const HDDUnit& unit, Date now) const;
    bool activityChanged(const HDDUnit& unit) const;
    Merged merge(const std::vector<HDDUnit>& units, std::vector<HDDHealth> fresh,
                 const std::set<std::string>& tried, Date now);
};

namespace TimeMachineStatus {
/// Runs the tool (absent here, so nothing); blocks for at most 10 s.
std::optional<bool> running(const std::string& tool = "/usr/bin/tmutil");
std::optional<bool> parse(std::string_view output);
} // namespace TimeMachineStatus

} // namespace ulmar
