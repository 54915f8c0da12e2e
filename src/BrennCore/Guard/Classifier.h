#pragma once

#include "BrennCore/Guard/BrennConfig.h"
#include "BrennCore/Guard/LinuxApps.h"
#include "BrennCore/Guard/ProcessCategory.h"
#include "BrennCore/Guard/ProcessTable.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace ulmar {

/// Sorts the processes of one process-table reading into kinds of work and ties AI tasks to
/// the agent that started them. Built for one pass and thrown away after it.
class Classifier {
public:
    using Readings = std::map<std::int32_t, ProcessReading>;

    struct Result {
        ProcessCategory category = ProcessCategory::system;
        std::optional<std::int32_t> agent;
        bool orphaned = false;
        bool operator==(const Result&) const = default;
    };

    static constexpr const char* simulatorApp =
        "/Applications/Xcode.app/Contents/Developer/Applications/Simulator.app";

    /// `ownPid` is the current process; `guests` the guest jobs' process ids; `apps` the
    /// desktop applications (must outlive the classifier).
    Classifier(BrennConfig config, Readings readings, std::int32_t ownPid,
               const std::set<std::int32_t>& guests, const LinuxApps& apps = LinuxApps::shared());

    /// `remembered` is the agent that an earlier pass recorded for this very process.
    Result classify(const ProcessReading& reading, std::optional<std::int32_t> remembered) const;
    bool isAgent(const ProcessReading& reading) const;
    bool isAIApp(const ProcessReading& reading) const;
    std::optional<std::int32_t> agentAncestor(const ProcessReading& reading) const;
    /// The agent under which the current process runs.
    std::optional<std::int32_t> myAgent() const { return myAgent_; }

    /// The bundle or, on Linux, the desktop application that owns the process.
    static std::optional<std::string> owningBundle(const ProcessReading& reading,
                                                   const Readings& readings,
                                                   const LinuxApps& apps = LinuxApps::shared());
    /// Adopted by pid 1 or by the user's service manager (the session's subreaper).
    bool isAdopted(const ProcessReading& reading) const;

    /// Seven lines about one process and how it is classified; "no such pid" when it has no
    /// reading.
    static std::string lineage(std::int32_t pid);
    static std::string lineage(std::int32_t pid, const Readings& readings,
                               const BrennConfig& config, std::int32_t ownPid,
                               const std::set<std::int32_t>& guests,
                               const LinuxApps& apps = LinuxApps::shared());

    const BrennConfig& config() const { return config_; }
    const Readings& readings() const { return readings_; }

private:
    bool appBundleIsAI(const std::string& path) const;
    bool ownAppIsAI(const ProcessReading& reading) const;

    BrennConfig config_;
    Readings readings_;
    const LinuxApps& linuxApps_;
    std::uint32_t me_;
    std::unordered_set<std::int32_t> selfChain_;
    std::optional<std::int32_t> myAgent_;
    std::unordered_set<std::int32_t> agents_;
    std::unordered_set<std::string> commands_;
    std::unordered_set<std::string> apps_;
    std::unordered_set<std::int32_t> guestTree_;
};

} // namespace ulmar
