#pragma once

#include "BrennCore/DevWatch/GitHubChecks.h"
#include "BrennCore/DevWatch/ListeningPorts.h"
#include "BrennCore/DevWatch/MacsBeacon.h"
#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/DevWatch/TestFlightWatches.h"
#include "BrennCore/Notices/Agenda.h"
#include "BrennCore/Notices/RevurActivities.h"
#include "BrennCore/Notices/RevurNotice.h"
#include "BrennCore/Notices/RevurTimer.h"
#include "BrennCore/Power/KeepAwake.h"
#include "BrennCore/Queue/QueueRecords.h"
#include "BrennCore/Quota/AIQuota.h"
#include "BrennCore/Quota/AIQuotaHistory.h"
#include "BrennCore/Shelf/Shelf.h"
#include "BrennCore/Store/Date.h"
#include "RemoteCore/Progress/LiveProgress.h"
#include "SessionCore/Herdr/HerdrAgent.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "SessionCore/Permissions/PermissionHook.h"
#include "Ulmar_Kovel/Model/RevurCalendar.h"
#include "Ulmar_Kovel/Model/RevurSystem.h"

#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// A one-line result shown under a block until `until`.
struct RevurNote {
    std::string text;
    bool bad = false;
    Date until;
    bool operator==(const RevurNote&) const = default;
};

/// A provider whose quota has just come back, announced until `until`.
struct RevurRestored {
    std::string provider;
    Date until;
    bool operator==(const RevurRestored&) const = default;
};

/// Everything the panel shows: the model's published values with their initial values. Views
/// and derived lists are plain functions of this value, so they are tested without a model.
struct RevurState {
    std::vector<LiveProgress::Item> sessions;
    std::vector<QueueTicket> queue;
    AIQuota quota;
    bool refreshing = false;
    std::vector<RevurNotice> notices;
    std::vector<PermissionAsk> asks;
    PermissionHook::State hook = PermissionHook::State::off;
    std::vector<RevurActivity> activities;
    std::vector<TestFlightWatch> watches;
    std::vector<SimLedger::Device> simulators; ///< ordered by name
    std::vector<ListeningPort> ports;
    GitHubChecks::Reading checks;
    std::vector<MacsBeacon::Mac> macs;
    std::vector<AIQuotaHistory::Point> history;
    std::vector<HerdrAgent> agents;
    std::optional<RevurRestored> restored;
    Date now = Date::now();
    bool veskoInstalled = false;
    bool veskoTalks = false;
    std::string veskoVersion;
    Agenda::Day agenda = Agenda::Day::empty();
    RevurCalendar::Access calendarAccess = RevurCalendar::Access::unknown;
    bool caps = false;
    std::optional<RevurSystem::Layout> layout;
    RevurSystem::Capture capture;
    RevurSystem::Sound sound;
    std::optional<RevurSystem::Playing> playing;
    std::optional<RevurTimer> timer;
    std::optional<RevurTimer> timerDone; ///< shown for 600 s after it ran out
    std::string note;
    std::optional<std::string> shortcutRunning;
    std::optional<RevurNote> shortcutNote;
    std::vector<ShelfItem> shelf; ///< arranged: pinned first, then newest
    std::vector<std::string> screenshots; ///< absolute paths of recent screenshots
    std::optional<RevurNote> shelfNote;
    KeepAwake::Plan awake;
    bool holding = false; ///< the keep-awake lock is held
};

} // namespace ulmar
