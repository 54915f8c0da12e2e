#pragma once

// One notice line: a kind, a level and plain values; the panel words it.

#include "BrennCore/Store/Record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

struct RevurNotice {
    enum class Kind {
        jobSilent,
        simulatorsDown,
        jobFailed,
        jobLost,
        overloaded,
        aiPaused,
        aiSlowed,
        quitProposal,
        lowDisk,
        upsOnBattery,
        batteryLow,
        deviceLow,
        diskHealth,
        hot,
        update,
        internetDown,
        backupLink,
        guardPaused,
        vpnDropped,
        screenViewed,
        remoteClaude,
        scriptFailed,
        buildReady,
        buildFailed,
        checksFailed,
        macOverloaded,
    };

    /// Ordered by raw value: info < warning < critical.
    enum class Level { info = 0, warning = 1, critical = 2 };

    /// The panel block that shows the notice; raw values are the blocks' identifiers.
    enum class Group { queue, mac, network, scripts, dev, github, macs };

    Kind kind = Kind::jobSilent;
    Level level = Level::info;
    std::string name;
    std::optional<std::int64_t> number;
    std::optional<std::int64_t> number2;
    std::string text;
    std::string ref;
    bool operator==(const RevurNotice&) const = default;

    /// The kind's raw value, ":", then `ref`, or `name` when `ref` is empty.
    std::string id() const;
    Group group() const { return groupOf(kind); }
    /// Warning or critical, or a ready build.
    bool isUrgent() const;

    static Group groupOf(Kind kind);
    static std::optional<Level> levelFromRaw(std::int64_t raw);
    static const std::array<Kind, 26> allCases;
};

ULMAR_ENUM_TEXT(RevurNotice::Kind, jobSilent, simulatorsDown, jobFailed, jobLost, overloaded,
                aiPaused, aiSlowed, quitProposal, lowDisk, upsOnBattery, batteryLow, deviceLow,
                diskHealth, hot, update, internetDown, backupLink, guardPaused, vpnDropped,
                screenViewed, remoteClaude, scriptFailed, buildReady, buildFailed, checksFailed,
                macOverloaded)
ULMAR_ENUM_TEXT(RevurNotice::Group, queue, mac, network, scripts, dev, github, macs)

} // namespace ulmar
