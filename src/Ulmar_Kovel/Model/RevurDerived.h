#pragma once

// The lists the views read: picked, ordered and weighed from the published state at each call,
// never stored, so a view can never show a stale or half-sorted copy.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Clock.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ulmar::derived {

/// The notices of one block, in the ranked order.
std::vector<RevurNotice> notices(const RevurState& state, RevurNotice::Group group);
/// The first warning or critical notice, or a ready build at any level.
std::optional<RevurNotice> urgentNotice(const RevurState& state);

/// Waiting sessions, the longest-waiting first.
std::vector<LiveProgress::Item> waiting(const RevurState& state);
/// Working sessions, newest first.
std::vector<LiveProgress::Item> working(const RevurState& state);
/// Finished sessions, newest first.
std::vector<LiveProgress::Item> done(const RevurState& state);
/// The newest finished session when it finished less than 120 s before `now`.
std::optional<LiveProgress::Item> justDone(const RevurState& state);

/// The chosen providers, in the quota's order.
std::vector<AIQuota::Provider> shownProviders(const RevurState& state,
                                              const RevurSettings& settings);
/// The shown providers whose tightest window is under the low mark; empty while the quota block
/// is hidden. A provider never read counts as full.
std::vector<AIQuota::Provider> lowProviders(const RevurState& state, const RevurSettings& settings);

struct TightestQuota {
    AIQuota::Provider provider;
    AIQuota::Window window;
};
/// The shown providers' tightest window with the least left; the earlier provider wins a tie.
/// Nothing while the quota block is hidden.
std::optional<TightestQuota> tightestQuota(const RevurState& state, const RevurSettings& settings);

/// Queue tickets by state, in queue order.
std::vector<QueueTicket> runningTickets(const RevurState& state);
std::vector<QueueTicket> waitingTickets(const RevurState& state);

/// The battery of the default output when it is a Bluetooth device that the monitor's snapshot
/// (at most 120 s old) lists under the same name; the snapshot is read only then.
std::optional<std::int64_t>
audioDeviceBattery(const RevurState& state,
                   const std::filesystem::path& store = BrennStore::folder(),
                   const Clock& clock = Clock::system());

/// Whether the closed panel has anything to show beside the plain revur.
bool closedHasContent(const RevurState& state, const RevurSettings& settings);

} // namespace ulmar::derived
