/*
 * Keeps the shared simulators.json ledger of simulator devices and claims in the data folder.
 * update is the path for changes: it holds simulators.lock while it loads, edits and atomically
 * rewrites the file. load and read serve readers, and read drops a ledger updated more than 60 s
 * ago. deviceList, countOtherDevices and afterJobTargets decide from a ledger which devices count.
 * bootedUDIDs and shutDown ask ps and xcrun about running simulators.
 */
#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/ProgramRunner.h"

#include "BrennCore/DevWatch/SimHealth.h"
#include "BrennCore/Queue/JobQueue.h"
#include "BrennCore/Queue/ProcessTree.h"
#include "Platform/Files.h"

#include <algorithm>

namespace ulmar {

std::filesystem::path SimLedger::fileURL(const std::filesystem::path& store) {
    return store / "simulators.json";
}

std::optional<SimLedger> SimLedger::load(const std::filesystem::path& file) {
    return JobQueue::readFile<SimLedger>(file);
}

std::optional<SimLedger> SimLedger::read(Date now, const std::filesystem::path& file) {
    auto ledger = load(file);
    if (!ledger || !(now - ledger->updated <= 60)) return std::nullopt;
    return ledger;
}

SimLedger::Job SimLedger::Job::from(const QueueTicket& ticket) {
    // The third field is true unless the ticket says it runs a command; an absent flag counts as
    // false.
    return Job{ticket.holder, ticket.agent, !ticket.runsCommand.value_or(false)};
}

std::filesystem::path SimLedger::lockURL(const std::filesystem::path& store) {
    return store / "simulators.lock";
}

SimLedger SimLedger::update(const std::function<void(SimLedger&)>& body,
                            const std::filesystem::path& store) {
    // The folder must exist before the lock file can be made there.
    BrennStore::createFolders(store);
    // The lock lasts until update returns, so load, body and write happen as one step against
    // other holders of the lock.
    platform::FileLock lock(lockURL(store), 0644);
    // A missing or undecodable file starts an empty ledger.
    SimLedger ledger = load(fileURL(store)).value_or(SimLedger{});
    body(ledger);
    // When encoding fails nothing is written, yet the edited ledger is still returned.
    if (auto bytes = JobQueue::coder.encode(ledger))
        platform::writeFileAtomically(fileURL(store), *bytes);
    return ledger;
}

// Only devices whose aiOutsideJob holds are listed, sorted by name. The sort is stable, so equal
// names keep the map's identifier order.
std::vector<SimLedger::Device> SimLedger::deviceList() const {
    std::vector<Device> list;
    for (const auto& [udid, device] : devices)
        if (device.aiOutsideJob()) list.push_back(device);
    std::stable_sort(list.begin(), list.end(),
                     [](const Device& a, const Device& b) { return a.name < b.name; });
    return list;
}

std::int64_t SimLedger::countOtherDevices(std::optional<std::int32_t> agent, Date now) const {
    // A ledger updated more than 30 s ago counts nothing.
    if (now - updated > 30) return 0;
    std::int64_t count = 0;
    for (const auto& device : deviceList())
        if (!agent || !device.agent || *device.agent != *agent) ++count;
    return count;
}

void SimLedger::claim(const std::vector<std::string>& keys, bool boots,
                      std::optional<std::int32_t> agent, Date now,
                      const std::filesystem::path& store) {
    update(
        [&](SimLedger& ledger) {
            // Claims older than 900 s are removed on every claim.
            std::erase_if(ledger.claims, [&](const Claim& c) { return now - c.at > 900; });
            std::vector<std::string> recorded = keys;
            // A boot without keys still records one claim, under an empty key.
            if (recorded.empty() && boots) recorded.emplace_back();
            for (const auto& key : recorded)
                ledger.claims.push_back(
                    Claim{key, agent, now, boots ? std::nullopt : std::optional<bool>(false)});
        },
        store);
}

// The pool is the candidates that are not excluded, plus excluded ones that are reallowed. Job
// devices, when given, pick the AI devices among them. Otherwise only the AI devices of `agent`
// are picked, and with no agent nothing is.
std::vector<std::string>
SimLedger::afterJobTargets(const std::set<std::string>& excluded,
                           const std::set<std::string>& reallowed,
                           const std::set<std::string>& jobDevices,
                           const std::optional<SimLedger>& ledger,
                           const std::set<std::string>& candidates,
                           std::optional<std::int32_t> agent, Date now) {
    std::set<std::string> pool;
    for (const auto& udid : candidates)
        if (!excluded.contains(udid) || reallowed.contains(udid)) pool.insert(udid);
    if (!ledger || now - ledger->updated > 30) return {};
    std::vector<std::string> picks;
    auto aiDevice = [&](const std::string& udid) -> const Device* {
        auto it = ledger->devices.find(udid);
        return it != ledger->devices.end() && it->second.ai ? &it->second : nullptr;
    };
    if (!jobDevices.empty()) {
        for (const auto& udid : jobDevices)
            if (pool.contains(udid) && aiDevice(udid)) picks.push_back(udid);
    } else {
        if (!agent) return {};
        for (const auto& udid : pool)
            if (const Device* device = aiDevice(udid); device && device->agent == agent)
                picks.push_back(udid);
    }
    std::sort(picks.begin(), picks.end());
    return picks;
}

std::optional<std::set<std::string>> SimLedger::bootedUDIDs(const std::string& ps) {
    // Each line is the command name followed by the arguments; the run is limited to 10 s.
    auto output = runPs({"-axo", "comm=,args="}, 10, ps);
    if (!output) return std::nullopt;
    std::set<std::string> booted;
    for (const auto& line : psLines(*output)) {
        if (!line.starts_with("launchd_sim") && line.find("/launchd_sim ") == std::string::npos)
            continue;
        std::size_t at = line.find("/Devices/");
        if (at == std::string::npos) continue;
        // The 36 characters after "/Devices/", the length of a UDID in 8-4-4-4-12 form, are
        // upper-cased. They are kept only when SimHealth::udids finds exactly that text first; a
        // line ending too early fails the size test.
        std::string candidate = line.substr(at + 9, 36);
        for (char& c : candidate)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        auto ids = SimHealth::udids(candidate);
        if (candidate.size() == 36 && !ids.empty() && ids.front() == candidate)
            booted.insert(candidate);
    }
    return booted;
}

bool SimLedger::shutDown(const std::string& udid, const std::string& xcrun) {
    // An empty identifier or one holding a NUL is refused before anything runs. Success needs exit
    // status 0 within 15 s.
    if (udid.empty() || udid.find('\0') != std::string::npos) return false;
    auto run = platform::runBounded(xcrun, {"simctl", "shutdown", udid}, 15);
    return !run.timedOut && run.status == 0;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::SimLedger::Device)
ULMAR_CODING_INSTANCE(ulmar::SimLedger::Claim)
ULMAR_CODING_INSTANCE(ulmar::SimLedger)
