#pragma once

// Recognisers of simulator use in command lines, and the users of the simulator service. The
// command lines are other processes' text: every search has a time limit, and reaching it
// counts as no match.

#include "BrennCore/DevWatch/SimHealth.h"
#include "BrennCore/Queue/ProcessTree.h"
#include "BrennCore/Queue/QueueRecords.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

namespace SimulatorUse {

/// The programs whose command lines name simulator devices.
const std::set<std::string>& tools();

/// The command (its arguments joined by spaces) uses a simulator.
bool usesSimulator(const std::vector<std::string>& arguments);
/// The devices that its `simctl boot` commands name, in order, quotes taken off.
std::vector<std::string> bootTargets(std::string_view commandLine);
/// The command line kills or stops the simulator service.
bool stopsService(std::string_view commandLine);

} // namespace SimulatorUse


namespace SimService {

inline constexpr const char* label = "com.apple.CoreSimulator.CoreSimulatorService";

struct Users {
    std::vector<std::string> devices;
    std::vector<std::string> jobs;
    std::vector<std::string> apps;
    bool operator==(const Users&) const = default;
    bool isEmpty() const { return devices.empty() && jobs.empty() && apps.empty(); }
};

/// Who uses the simulator service now, from ps and the queue's tickets.
Users users(const std::vector<QueueTicket>& tickets,
            const std::map<std::string, std::string>& names, const std::string& ps = psPath);

} // namespace SimService

} // namespace ulmar
