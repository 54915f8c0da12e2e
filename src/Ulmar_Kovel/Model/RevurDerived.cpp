/*
 * Derives the view lists from the published RevurState and settings on each call. It filters
 * notices, sessions and tickets by state, weighs quota providers against the low mark and decides
 * whether the closed panel has content. Only audioDeviceBattery looks outside the state, at a
 * status snapshot. closedHasContent builds on justDone, lowProviders and urgentNotice, so it
 * follows their rules.
 */
#include "Ulmar_Kovel/Model/RevurDerived.h"

#include "BrennCore/Store/StatusFiles.h"

#include <algorithm>

namespace ulmar::derived {

namespace {

// Keeps the sessions of one state, then sorts them by since: ascending when oldest first is asked
// for, descending otherwise.
std::vector<LiveProgress::Item> sessionsIn(const RevurState& state, LiveProgress::State wanted,
                                           bool oldestFirst) {
    std::vector<LiveProgress::Item> picked;
    for (const auto& item : state.sessions)
        if (item.state == wanted) picked.push_back(item);
    // Stable, so sessions with equal `since` keep their order in the published list.
    std::stable_sort(picked.begin(), picked.end(), [oldestFirst](const auto& a, const auto& b) {
        return oldestFirst ? a.since < b.since : b.since < a.since;
    });
    return picked;
}

// Keeps queue order; nothing is sorted.
std::vector<QueueTicket> ticketsIn(const RevurState& state, QueueTicket::State wanted) {
    std::vector<QueueTicket> picked;
    for (const auto& ticket : state.queue)
        if (ticket.state == wanted) picked.push_back(ticket);
    return picked;
}

bool quotaShown(const RevurSettings& settings) {
    return settings.blocks().contains(RevurBlock::quota);
}

} // namespace

// The order comes straight from state.notices; nothing is re-sorted here.
std::vector<RevurNotice> notices(const RevurState& state, RevurNotice::Group group) {
    std::vector<RevurNotice> picked;
    for (const auto& notice : state.notices)
        if (notice.group() == group) picked.push_back(notice);
    return picked;
}

std::optional<RevurNotice> urgentNotice(const RevurState& state) {
    for (const auto& notice : state.notices)
        if (notice.isUrgent()) return notice;
    return std::nullopt;
}

std::vector<LiveProgress::Item> waiting(const RevurState& state) {
    return sessionsIn(state, LiveProgress::State::waiting, true);
}

std::vector<LiveProgress::Item> working(const RevurState& state) {
    return sessionsIn(state, LiveProgress::State::working, false);
}

std::vector<LiveProgress::Item> done(const RevurState& state) {
    return sessionsIn(state, LiveProgress::State::done, false);
}

std::optional<LiveProgress::Item> justDone(const RevurState& state) {
    // done is newest first, so if the first item is older than 120 s, every item is. For example,
    // now 1000 and since 950 gives 50 s, so that item is returned.
    for (auto& item : done(state))
        if (state.now - item.since < 120) return std::move(item);
    return std::nullopt;
}

std::vector<AIQuota::Provider> shownProviders(const RevurState& state,
                                              const RevurSettings& settings) {
    std::vector<AIQuota::Provider> picked;
    for (const auto& provider : state.quota.providers)
        if (settings.providers().contains(provider.id)) picked.push_back(provider);
    return picked;
}

std::vector<AIQuota::Provider> lowProviders(const RevurState& state,
                                            const RevurSettings& settings) {
    if (!quotaShown(settings)) return {};
    std::vector<AIQuota::Provider> low;
    for (auto& provider : shownProviders(state, settings)) {
        auto window = provider.tightestWindow(state.now);
        // A provider with no window counts as 100 left. For example, with lowPercent 20 a window
        // with 15 left is low, while one with exactly 20 is not, because the comparison is strict.
        if ((window ? window->remaining : 100) < settings.lowPercent())
            low.push_back(std::move(provider));
    }
    return low;
}

std::optional<TightestQuota> tightestQuota(const RevurState& state, const RevurSettings& settings) {
    if (!quotaShown(settings)) return std::nullopt;
    std::optional<TightestQuota> best;
    for (auto& provider : shownProviders(state, settings)) {
        auto window = provider.tightestWindow(state.now);
        if (!window) continue;
        // The strict comparison keeps the earlier provider on a tie. Providers with no window are
        // skipped, so the result is empty when none has one.
        if (!best || window->remaining < best->window.remaining)
            best = TightestQuota{std::move(provider), *window};
    }
    return best;
}

std::vector<QueueTicket> runningTickets(const RevurState& state) {
    return ticketsIn(state, QueueTicket::State::running);
}

std::vector<QueueTicket> waitingTickets(const RevurState& state) {
    return ticketsIn(state, QueueTicket::State::waiting);
}

std::optional<std::int64_t> audioDeviceBattery(const RevurState& state,
                                               const std::filesystem::path& store,
                                               const Clock& clock) {
    const auto& sound = state.sound;
    // No default output, an output missing from the list, or a non-Bluetooth transport returns
    // here before the status file is read.
    if (!sound.output) return std::nullopt;
    auto device = std::find_if(sound.outputs.begin(), sound.outputs.end(),
                               [&](const AudioDevice& d) { return d.id == *sound.output; });
    if (device == sound.outputs.end() || !AudioDevices::isBluetooth(device->transport))
        return std::nullopt;
    // A snapshot older than 120 s, or one without extras or devices, gives nothing. Otherwise the
    // first device whose name equals the output's gives its lowest percent.
    auto snapshot = BrennStore::readStatus(120, store, clock);
    if (!snapshot || !snapshot->extras || !snapshot->extras->devices) return std::nullopt;
    for (const auto& battery : *snapshot->extras->devices)
        if (battery.name == device->name) return battery.lowestPercent();
    return std::nullopt;
}

bool closedHasContent(const RevurState& state, const RevurSettings& settings) {
    // In this order, so the costlier tests run only when the cheap ones fail.
    if (!state.asks.empty()) return true;
    if (std::any_of(state.sessions.begin(), state.sessions.end(),
                    [](const auto& item) { return item.state == LiveProgress::State::waiting; }))
        return true;
    if (!lowProviders(state, settings).empty()) return true;
    if (state.restored) return true;
    if (justDone(state)) return true;
    if (urgentNotice(state)) return true;
    if (state.agenda.soon) return true;
    if (state.timer || state.timerDone) return true;
    // Caps Lock is tested last, so it decides only when nothing else shows.
    return state.caps;
}

} // namespace ulmar::derived
