/*
 * Keeps a per-disk memory of health across runs and turns each new batch of disk verdicts into
 * alert events. `update` compares each verdict with the stored entry. A worse level or a new wear
 * step always raises an event; grown error counters raise one only outside `holdBack` of the last
 * event. Improvements are accepted only after complete verdicts have shown them for `settleTime`.
 * `update` changes only memory, so its effect lasts only if the state is saved afterwards with
 * `save`; `load` turns a missing or undecodable file into an empty state.
 */
#include "BrennCore/Disks/DiskHealthState.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Store/BrennStore.h"

#include <algorithm>
#include <array>

namespace ulmar {

namespace {

using Counter = DiskVerdict::Counter;
// Fixes the order in which grown counters are listed in an event.
constexpr std::array<Counter, 4> counterOrder{Counter::reallocated, Counter::pending,
                                              Counter::uncorrectable, Counter::media};

// Keys the counts by each counter's enum text, the same form that `Disk::counts` stores.
std::map<std::string, std::uint64_t> countsByText(const DiskVerdict& v) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& [counter, value] : v.counts)
        counts[std::string(enumText(counter))] = value;
    return counts;
}

} // namespace

std::vector<DiskHealthEvent> DiskHealthState::update(const std::vector<DiskVerdict>& verdicts,
                                                     Date now) {
    std::vector<DiskHealthEvent> events;
    for (const auto& v : verdicts) {
        // A verdict without a steady level is skipped entirely and creates no entry.
        if (!v.steady) continue;
        const auto steady = *v.steady;
        const auto step = v.wearStep();
        const auto counts = countsByText(v);
        auto found = disks.find(v.id);
        // On first sight the verdict is stored as it is. Only a non-ok level raises an event, with
        // no grown counters and a crossed wear step only when the step is above zero.
        if (found == disks.end()) {
            Disk entry;
            entry.level = steady;
            entry.counts = counts;
            entry.wearStep = step;
            if (steady != DiskLevel::ok) {
                entry.told = now;
                events.push_back(DiskHealthEvent{
                    v, {}, step > 0 ? std::optional<std::int64_t>(step) : std::nullopt});
            }
            disks.emplace(v.id, std::move(entry));
            continue;
        }
        Disk entry = found->second;
        // `entry` is the copy being edited, while `old` stays frozen for every comparison below.
        const Disk old = found->second;

        std::optional<std::int64_t> wearCrossed;
        if (step > old.wearStep) wearCrossed = step;
        std::vector<DiskHealthEvent::Change> grown;
        for (auto counter : counterOrder) {
            auto key = std::string(enumText(counter));
            auto now_ = counts.find(key);
            auto was = old.counts.find(key);
            // A counter has grown only when it is present both before and now and is strictly
            // larger now. A counter appearing for the first time never counts as grown.
            if (now_ != counts.end() && was != old.counts.end() && was->second < now_->second)
                grown.push_back({counter, was->second, now_->second});
        }
        // `holdBack` throttles alerts caused only by counters; a level rise or a new wear step
        // alerts regardless.
        bool recentlyTold = old.told && now - *old.told < holdBack;

        // After an event the stored counts rise to the new values; otherwise only new keys are
        // added, so stored counts never fall here. Example: stored pending 3, now 5, within
        // `holdBack` and at the same level: no event and 3 stays stored, so the growth is reported
        // once `holdBack` has passed.
        if (steady > old.level || step > old.wearStep || (!grown.empty() && !recentlyTold)) {
            events.push_back(DiskHealthEvent{v, grown, wearCrossed});
            for (const auto& [key, value] : counts) {
                auto [it, added] = entry.counts.emplace(key, value);
                if (!added) it->second = std::max(it->second, value);
            }
            entry.told = now;
        } else {
            for (const auto& [key, value] : counts)
                entry.counts.emplace(key, value);
        }

        bool better = false;
        // A lower level keeps the stored, worse level. Counts below the stored ones take the new
        // level but keep the counts. Either case starts the settling below; only a verdict with
        // neither resets `betterSince`.
        if (steady < old.level) {
            entry.level = old.level;
            better = true;
        } else if (std::any_of(counts.begin(), counts.end(), [&](const auto& kv) {
                       auto accepted = entry.counts.find(kv.first);
                       return accepted != entry.counts.end() && kv.second < accepted->second;
                   })) {
            entry.level = steady;
            better = true;
        } else {
            entry.level = steady;
            entry.wearStep = std::max(old.wearStep, step);
            entry.betterSince.reset();
        }
        if (better) {
            entry.wearStep = std::max(old.wearStep, step);
            // Incomplete verdicts neither start the timer nor reset it.
            if (v.complete) {
                if (!entry.betterSince) entry.betterSince = now;
                // Once complete verdicts have shown the improvement for `settleTime` since
                // `betterSince`, the new level and lower counts are accepted and the timer is
                // cleared.
                if (now - *entry.betterSince >= settleTime) {
                    entry.level = steady;
                    for (const auto& [key, value] : counts) {
                        auto [it, added] = entry.counts.emplace(key, value);
                        if (!added) it->second = std::min(it->second, value);
                    }
                    entry.betterSince.reset();
                }
            }
        }
        found->second = std::move(entry);
    }
    return events;
}

DiskHealthState DiskHealthState::load(const std::filesystem::path& dataFolder,
                                      const std::string& name) {
    // A missing or undecodable file gives an empty state.
    return BrennStore::readJSON<DiskHealthState>(dataFolder / name).value_or(DiskHealthState{});
}

DiskHealthState DiskHealthState::load(const std::string& name) {
    return load(BrennStore::folder(), name);
}

void DiskHealthState::save(const std::filesystem::path& dataFolder, const std::string& name,
                           const DiskHealthState& state) {
    BrennStore::writeJSON(state, dataFolder / name);
}

void DiskHealthState::save(const std::string& name, const DiskHealthState& state) {
    save(BrennStore::folder(), name, state);
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::DiskHealthState::Disk)
ULMAR_CODING_INSTANCE(ulmar::DiskHealthState)
