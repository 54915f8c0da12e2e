/*
 * Keeps per-disk memory between SMART passes over enclosure disks. isDue limits how often a unit
 * is tried, and activityChanged spots a disk whose byte count moved since the last pass. merge
 * folds in one pass's results: it drops state for vanished units and passes each earlier reading's
 * reallocated and CRC counts on to its successor. The Time Machine helpers run the status tool
 * with a time limit and read its "Running =" line.
 */
#include "BrennCore/Disks/HDDWatch.h"

#include "Platform/ProgramRunner.h"
#include "Platform/Text.h"

#include <algorithm>

namespace ulmar {

bool HDDWatch::isDue(const HDDUnit& unit, Date now) const {
    auto found = lastTry.find(unit.id);
    // A unit never tried is due at once; otherwise it must be at least retryInterval since its
    // last try.
    return found == lastTry.end() || now - found->second >= retryInterval;
}

bool HDDWatch::activityChanged(const HDDUnit& unit) const {
    // Without an activity count, or on a unit's first sighting with no stored count, there is
    // nothing to compare, so no change is reported.
    if (!unit.activity) return false;
    auto found = lastActivity.find(unit.id);
    return found != lastActivity.end() && found->second != *unit.activity;
}

HDDWatch::Merged HDDWatch::merge(const std::vector<HDDUnit>& units, std::vector<HDDHealth> fresh,
                                 const std::set<std::string>& tried, Date now) {
    std::set<std::string> present;
    for (const auto& unit : units)
        present.insert(unit.id);
    auto gone = [&](const auto& entry) { return !present.contains(entry.first); };
    // Forget every entry of a unit missing from this pass, so a disk that comes back starts with
    // no earlier reading or try time.
    std::erase_if(readings, gone);
    std::erase_if(lastTry, gone);
    std::erase_if(lastActivity, gone);

    for (const auto& unit : units) {
        // Only tried units get a new try time; an untried unit keeps its older time and so stays
        // due.
        if (tried.contains(unit.id)) lastTry[unit.id] = now;
        if (unit.activity) lastActivity[unit.id] = *unit.activity;
    }
    for (auto& reading : fresh) {
        // The earlier reading, read before it is replaced, supplies the Before counters; e.g. 3
        // reallocated then and 5 now makes reallocatedGrew true.
        if (auto earlier = readings.find(reading.id); earlier != readings.end()) {
            reading.reallocatedBefore = earlier->second.reallocated;
            reading.crcErrorsBefore = earlier->second.crcErrors;
        }
        readings.insert_or_assign(reading.id, std::move(reading));
    }
    Merged merged;
    // Output follows the order of units; a unit with no reading, fresh or kept, is listed by name
    // as waiting.
    for (const auto& unit : units) {
        if (auto held = readings.find(unit.id); held != readings.end())
            merged.readings.push_back(held->second);
        else
            merged.waiting.push_back(unit.name);
    }
    return merged;
}

namespace TimeMachineStatus {

std::optional<bool> running(const std::string& tool) {
    // The runner reads the output while it waits, so a tool that prints much never stalls on a
    // full pipe before it exits.
    platform::RunOptions options;
    options.discardErrors = true;
    auto result = platform::runBounded(tool, {"status"}, 10, options);
    // A process id of 0 or a timeout gives no answer instead of false.
    if (result.pid == 0 || result.timedOut) return std::nullopt;
    return parse(text::lossyUTF8(result.output));
}

std::optional<bool> parse(std::string_view output) {
    for (auto piece : text::splitAt(output, '\n')) {
        auto line = text::trimmedSpaces(piece);
        // The first "Running =" line decides: "Running = 1;" gives true, "Running = 0;" false;
        // with no such line there is no answer.
        if (line.starts_with("Running =")) return line.find("= 1") != std::string_view::npos;
    }
    return std::nullopt;
}

} // namespace TimeMachineStatus

} // namespace ulmar
