/*
 * Drives the panel state on the main thread. A repeating timer calls refresh, which runs cheap
 * reads inline: companion, calendar, keys, timer and permission asks. Unless a previous cycle is
 * busy or the machine sleeps, refresh then decides which slower reads are due and posts them to
 * the background executor. Each job posts its result back with self_, a shared pointer to this
 * that the destructor clears, so late results are dropped. books_ holds unpublished bookkeeping
 * (busy flags, last-read times, the wake time), and quota reads run one at a time through
 * quotaBusy.
 */
#include "Ulmar_Kovel/Model/RevurModel.h"

#include "Platform/Calendar.h"
#include "Platform/Text.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "SessionCore/Permissions/PermissionHook.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"

#include <limits>

namespace ulmar {

namespace {

// Steps through the name by Unicode scalar, with nextScalar advancing i, so multi-byte characters
// are tested whole rather than byte by byte.
bool hasWhiteSpace(std::string_view name) {
    for (std::size_t i = 0; i < name.size();)
        if (text::isWhiteSpace(text::nextScalar(name, i))) return true;
    return false;
}

} // namespace

RevurModel::RevurModel(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)), self_(std::make_shared<RevurModel*>(this)) {
    state_.now = now();
    // The stored check time is in seconds since 2001 and is converted back to a Date; without it,
    // updatesChecked keeps its default.
    if (auto checked = s_.defaults.date(updatesCheckedKey))
        books_.updatesChecked = Date::fromSeconds2001(checked->sinceReference);
    // The look-up at start takes the request bit alone; the refresh also asks for the install.
    state_.veskoInstalled = s_.companion.findVesko();
    auto [requests, version] = s_.companion.readVesko();
    state_.veskoTalks = (requests & 1u) != 0;
    state_.veskoVersion = version;
    // Stamping the look now keeps refreshCompanion from rereading the companion until veskoAge
    // passes, unless the install state changes.
    books_.veskoLooked = now();
    reader_ = std::make_unique<LiveSessions>(s_.transcripts, s_.clock);
}

RevurModel::~RevurModel() {
    *self_ = nullptr;
}

void RevurModel::onMain(std::function<void(RevurModel&)> work) {
    // The closure keeps self_ alive, not the model; work runs only if the model still exists when
    // the executor reaches it.
    s_.main.post([self = self_, work = std::move(work)] {
        if (*self) work(**self);
    });
}

void RevurModel::inBackground(std::function<void()> work) {
    s_.background.post(std::move(work));
}

std::set<RevurNotice::Group> RevurModel::noticeGroups() const {
    using Group = RevurNotice::Group;
    // Seven blocks map to a notice group. Sessions, quota, shelf, calendar, system, shortcuts and
    // note have none.
    static constexpr std::pair<RevurBlock, Group> table[] = {
        {RevurBlock::queue, Group::queue},     {RevurBlock::mac, Group::mac},
        {RevurBlock::network, Group::network}, {RevurBlock::scripts, Group::scripts},
        {RevurBlock::dev, Group::dev},         {RevurBlock::github, Group::github},
        {RevurBlock::macs, Group::macs}};
    std::set<Group> groups;
    for (auto [block, group] : table)
        if (blockOn(block)) groups.insert(group);
    return groups;
}

// Precedence: a forced read uses the forced age, then an open panel, then the power source.
double RevurModel::quotaMaxAge(bool force, bool expanded, bool battery) {
    if (force) return quotaAgeForced;
    if (expanded) return quotaAgeOpen;
    return battery ? quotaAgeBattery : quotaAgeMains;
}

bool RevurModel::checksDue(bool githubOn, double sinceWake, bool expanded, double age,
                           bool battery) {
    // Nothing is due with the GitHub block hidden or within wakeDelay of a wake. An open panel
    // reads once the reading is older than checksAgeOpen. A closed one needs checksAgeClosed and
    // mains power, so on battery it waits until the panel opens.
    if (!githubOn || sinceWake <= wakeDelay) return false;
    return expanded ? age > checksAgeOpen : age > checksAgeClosed && !battery;
}

// Start-up.

void RevurModel::start() {
    // A second start does nothing; the ticker doubles as the started flag.
    if (ticker_) return;
    ticker_ = std::make_unique<RepeatingTimer>(s_.main, tickInterval, [this] { refresh(false); });
    // Each observer goes through onMain, so the model is changed only by main-executor work and
    // only while it exists.
    observations_.push_back(s_.sleep.observe([this](platform::SleepWatch::Event event) {
        onMain([event](RevurModel& model) { model.onSleepEvent(event); });
    }));
    if (s_.watchKeyboard)
        observations_.push_back(s_.watchKeyboard(
            [this] { onMain([](RevurModel& model) { model.updateCapsAndLayout(); }); }));
    observations_.push_back(s_.center.observe(
        std::string(PermissionAsks::notificationName),
        [this](const std::string&) { onMain([](RevurModel& model) { model.startAskTimer(); }); }));
    // Hook state, note and stored quota are published before the first refresh. The ask timer
    // starts only if that refresh found pending asks.
    readHookState();
    publish(&RevurState::note, s_.system.readNote());
    publish(&RevurState::quota,
            AIQuota{s_.quota.load ? s_.quota.load() : std::vector<AIQuota::Provider>{}});
    refresh(false);
    if (!state_.asks.empty()) startAskTimer();
}

void RevurModel::onSleepEvent(platform::SleepWatch::Event event) {
    using Event = platform::SleepWatch::Event;
    switch (event) {
    case Event::systemWillSleep:
    case Event::screensDidSleep:
        // While asleep, unforced refreshes skip the heavy part. A wake also restarts the wakeDelay
        // gate used by the quota, update and checks reads.
        books_.asleep = true;
        break;
    case Event::systemDidWake:
    case Event::screensDidWake:
        books_.asleep = false;
        books_.lastWake = now();
        break;
    }
}

// The refresh cycle.

void RevurModel::refresh(bool force) {
    runRefresh(force);
}

bool RevurModel::runRefresh(bool force) {
    const Date at = now();
    publish(&RevurState::now, at);
    refreshCompanion();
    refreshFast();
    updateKeepAwake();

    // The cheap reads above run on every tick; the heavy part stops here while a cycle is busy, or
    // while asleep unless forced. The false return tells quotaDone that nothing started.
    if (books_.busy || (books_.asleep && !force)) return false;
    books_.busy = true;

    const bool sessionsOn = blockOn(RevurBlock::sessions);
    const bool queueOn = blockOn(RevurBlock::queue);
    const double sinceWake = at - books_.lastWake;
    const bool battery = onBattery();

    if (force) publish(&RevurState::refreshing, true);
    const double maxAge = quotaMaxAge(force, books_.expanded, battery);

    const auto groups = noticeGroups();
    const std::string& language = s_.language;

    // Due only with the Mac block shown, past wakeDelay, with the updater in automatic mode and
    // the last check older than updatesAge.
    const bool updatesDue = groups.contains(RevurNotice::Group::mac) && sinceWake > wakeDelay &&
                            s_.updaterAuto && s_.updaterAuto() &&
                            at - books_.updatesChecked > updatesAge;
    // The time is saved and persisted when the check is decided, so a check that fails still waits
    // updatesAge before the next one.
    if (updatesDue) {
        books_.updatesChecked = at;
        s_.defaults.set(updatesCheckedKey, platform::PlistDate{at.secondsSince2001()});
    }

    // A reading never taken has infinite age, so it is due as soon as the other conditions hold.
    const double checksAge =
        state_.checks.at ? at - *state_.checks.at : std::numeric_limits<double>::infinity();
    const bool readChecks = checksDue(groups.contains(RevurNotice::Group::github), sinceWake,
                                      books_.expanded, checksAge, battery);

    // Only with the panel open: the other Macs are asked at most once per macsAge, on mains power
    // and only when the companion talks; agents are reread after agentsAge.
    if (books_.expanded) {
        if (groups.contains(RevurNotice::Group::macs) && !battery && state_.veskoTalks &&
            at - books_.macsAsked >= macsAge) {
            books_.macsAsked = at;
            if (s_.sendCommandIfRunning) s_.sendCommandIfRunning("macs");
        }
        if (state_.veskoTalks && sessionsOn && at - books_.agentsRead > agentsAge) {
            books_.agentsRead = at;
            readAgents();
        }
    }

    refreshSystemLine();

    const bool shelfOn = blockOn(RevurBlock::shelf);
    const bool screenshotsWanted = shelfOn && s_.settings.shelfScreenshots() && books_.expanded;
    if (state_.shelfNote && state_.shelfNote->until < at)
        publish(&RevurState::shelfNote, std::nullopt);

    // The background read starts here; until it exists the read ends at once.
    (void)queueOn, (void)updatesDue, (void)readChecks, (void)screenshotsWanted, (void)language;
    inBackground([self = self_, &main = s_.main] {
        main.post([self] {
            if (!*self) return;
            (*self)->books_.busy = false;
            (*self)->publish(&RevurState::now, (*self)->now());
        });
    });

    // Quota keeps its own busy flag, so it starts here without waiting for the background read.
    startQuota(force, maxAge);
    return true;
}

void RevurModel::refreshCompanion() {
    const bool installed = s_.companion.findVesko();
    // Rereads the companion's request bits and version when the install state flips or veskoAge
    // has passed. The install flag itself is published on every call.
    if (installed != state_.veskoInstalled || now() - books_.veskoLooked > veskoAge) {
        books_.veskoLooked = state_.now;
        auto [requests, version] = s_.companion.readVesko();
        publishIfChanged(&RevurState::veskoTalks, CompanionLookup::talks(installed, requests));
        publishIfChanged(&RevurState::veskoVersion, version);
    }
    publishIfChanged(&RevurState::veskoInstalled, installed);
}

// Unlike refreshCompanion, this always rereads, and it returns whether the companion now answers
// module commands.
bool RevurModel::recheckVesko() {
    const bool installed = s_.companion.findVesko();
    auto [requests, version] = s_.companion.readVesko();
    books_.veskoLooked = now();
    publishIfChanged(&RevurState::veskoTalks, CompanionLookup::talks(installed, requests));
    publishIfChanged(&RevurState::veskoVersion, version);
    publishIfChanged(&RevurState::veskoInstalled, installed);
    return state_.veskoTalks;
}

void RevurModel::readAgents() {
    // The templates function is copied into the job so the background thread never reads the
    // model. Agents whose name contains white space are dropped before publishing.
    auto templates = s_.herdrTemplates;
    auto self = self_;
    Executor& main = s_.main;
    inBackground([templates, self, &main] {
        std::vector<HerdrAgent> agents = templates ? templates() : std::vector<HerdrAgent>{};
        std::erase_if(agents, [](const HerdrAgent& agent) { return hasWhiteSpace(agent.name); });
        main.post([self, agents = std::move(agents)]() mutable {
            if (*self) (*self)->publish(&RevurState::agents, std::move(agents));
        });
    });
}

void RevurModel::refreshSystemLine() {
    const bool systemOn = blockOn(RevurBlock::system);
    const auto& settings = s_.settings;
    const bool captureWanted = systemOn && settings.sysCapture();
    const bool soundWanted = systemOn && settings.sysSound() && books_.expanded;
    std::optional<std::string> player;
    if (systemOn && settings.sysPlayer() && books_.expanded) player = s_.system.runningPlayer();

    // Values no longer wanted are reset to their defaults at once rather than left stale; each is
    // published only if it differs from the default.
    if (!captureWanted && state_.capture != RevurSystem::Capture{})
        publish(&RevurState::capture, RevurSystem::Capture{});
    if (!soundWanted && state_.sound != RevurSystem::Sound{})
        publish(&RevurState::sound, RevurSystem::Sound{});
    // audioBusy lets only one capture and sound read run at a time; a refresh meanwhile skips it.
    // The flag is cleared on the main thread together with the result.
    if ((captureWanted || soundWanted) && !books_.audioBusy) {
        books_.audioBusy = true;
        RevurSystem& system = s_.system;
        auto self = self_;
        Executor& main = s_.main;
        // system and main are captured by reference, so the services must outlive the job.
        inBackground([&system, &main, self, captureWanted, soundWanted] {
            auto capture = captureWanted ? system.capture() : RevurSystem::Capture{};
            auto sound = soundWanted ? system.sound() : RevurSystem::Sound{};
            main.post([self, capture = std::move(capture), sound = std::move(sound)]() mutable {
                if (!*self) return;
                RevurModel& model = **self;
                model.publishIfChanged(&RevurState::capture, std::move(capture));
                model.publishIfChanged(&RevurState::sound, std::move(sound));
                model.books_.audioBusy = false;
            });
        });
    }
    // Without a player (block or option off, panel closed, or none running), playback is cleared;
    // otherwise playerBusy lets only one read run at a time.
    if (!player) {
        if (state_.playing) publish(&RevurState::playing, std::nullopt);
    } else if (!books_.playerBusy) {
        books_.playerBusy = true;
        RevurSystem& system = s_.system;
        auto self = self_;
        Executor& main = s_.main;
        inBackground([&system, &main, self, player = *player] {
            auto playing = system.playing(player);
            main.post([self, playing = std::move(playing)]() mutable {
                if (!*self) return;
                (*self)->publishIfChanged(&RevurState::playing, std::move(playing));
                (*self)->books_.playerBusy = false;
            });
        });
    }
}

void RevurModel::refreshFast() {
    const Date at = now();
    // With the calendar block on, access and events are read on each tick; RevurCalendar's own
    // cache limits store reads to its 900 s window.
    if (blockOn(RevurBlock::calendar)) {
        publishIfChanged(&RevurState::calendarAccess, s_.calendar.access());
        auto events = s_.calendar.read(s_.settings.calendarExcluded(), at);
        // Meetings the user hid are removed by event id before the day is built.
        std::erase_if(events, [this](const RevurCalendar::Event& event) {
            return books_.hiddenMeetings.contains(event.id);
        });
        // calendarLead is in minutes and is passed as seconds; for example, 5 becomes 300.
        publishIfChanged(&RevurState::agenda,
                         Agenda::makeDay(events, at, 4, s_.settings.calendarAllDay(),
                                         platform::Calendar::current(),
                                         static_cast<double>(s_.settings.calendarLead()) * 60));
    } else if (state_.agenda != Agenda::Day::empty() ||
               state_.calendarAccess != RevurCalendar::Access::unknown) {
        // This branch runs only while something is left to clear, so the calendar is stopped once
        // after the block is turned off.
        publish(&RevurState::agenda, Agenda::Day::empty());
        publish(&RevurState::calendarAccess, RevurCalendar::Access::unknown);
        s_.calendar.stop();
    }

    updateCapsAndLayout();

    // A timer whose end has passed moves to timerDone, with an optional sound. timerDone is
    // cleared once more than timerDoneKept seconds lie past its end.
    if (state_.timer && state_.timer->ends <= at) {
        auto ended = state_.timer;
        publish(&RevurState::timer, std::nullopt);
        publish(&RevurState::timerDone, ended);
        if (s_.settings.timerSound()) s_.system.playGlass();
    }
    if (state_.timerDone && at - state_.timerDone->ends > timerDoneKept)
        publish(&RevurState::timerDone, std::nullopt);

    if (state_.shortcutNote && state_.shortcutNote->until < at)
        publish(&RevurState::shortcutNote, std::nullopt);

    // Asks are read only with the sessions block on; otherwise the empty list clears any published
    // ones.
    std::vector<PermissionAsk> asks;
    if (blockOn(RevurBlock::sessions))
        asks = PermissionAsks::pending(at, s_.permissionAsks, PermissionAsks::fileSize);
    publishIfChanged(&RevurState::asks, std::move(asks));
}

void RevurModel::startAskTimer() {
    refreshFast();
    // The timer exists only while asks are pending. It removes itself once they are gone, and a
    // later startAskTimer can create it again.
    if (askTimer_ || state_.asks.empty()) return;
    askTimer_ = std::make_unique<RepeatingTimer>(s_.main, askInterval, [this] {
        refreshFast();
        // Destroying the timer from its own work is allowed: nothing fires after it.
        if (state_.asks.empty()) askTimer_.reset();
    });
}

void RevurModel::updateCapsAndLayout() {
    const bool systemOn = blockOn(RevurBlock::system);
    bool caps = false;
    // An unknown Caps Lock state counts as off.
    if (systemOn && s_.settings.sysCaps())
        caps = s_.system.services().keyboard.capsLock().value_or(false);
    publishIfChanged(&RevurState::caps, caps);
    std::optional<RevurSystem::Layout> layout;
    if (systemOn && s_.settings.sysLayout()) layout = s_.system.keyboardLayout();
    publishIfChanged(&RevurState::layout, std::move(layout));
}

void RevurModel::readHookState() {
    // With no hook executable, an empty path is passed to the state check.
    auto executable = s_.hookExecutable ? s_.hookExecutable() : std::nullopt;
    publishIfChanged(&RevurState::hook,
                     PermissionHook::state(executable.value_or(""), s_.claudeSettings));
}

// Quota.

void RevurModel::startQuota(bool force, double maxAge) {
    // The ids keep AIQuota's provider order, filtered to the chosen providers.
    std::vector<std::string> ids;
    for (const auto& id : AIQuota::providerIDs())
        if (s_.settings.providers().contains(id)) ids.push_back(id);
    const bool due = blockOn(RevurBlock::quota) && (now() - books_.lastWake > wakeDelay || force);
    // While a read runs, a forced request is remembered in quotaAgain and an unforced one is
    // dropped; refreshing stays on until the queued read finishes.
    if (books_.quotaBusy) {
        if (force) books_.quotaAgain = true;
        return;
    }
    if (due && !ids.empty()) {
        books_.quotaBusy = true;
        readQuota(ids, maxAge);
        return;
    }
    // When no read is due or no provider is chosen, the stored providers are applied and the
    // refresh indicator is cleared.
    applyQuota(s_.quota.load ? s_.quota.load() : std::vector<AIQuota::Provider>{});
    publish(&RevurState::refreshing, false);
}

void RevurModel::readQuota(const std::vector<std::string>& ids, double maxAge) {
    // refresh is copied so the job never reaches into the model's services; the result comes back
    // through self_.
    auto refresh = s_.quota.refresh;
    auto self = self_;
    Executor& main = s_.main;
    inBackground([refresh, self, &main, ids, maxAge] {
        auto providers = refresh ? refresh(ids, maxAge) : std::vector<AIQuota::Provider>{};
        main.post([self, providers = std::move(providers)] {
            if (*self) (*self)->quotaDone(providers);
        });
    });
}

void RevurModel::quotaDone(const std::vector<AIQuota::Provider>& providers) {
    applyQuota(providers);
    books_.quotaBusy = false;
    publish(&RevurState::now, now());
    if (!books_.quotaAgain) {
        publish(&RevurState::refreshing, false);
        return;
    }
    // quotaBusy and quotaAgain are both clear by now, so the forced refresh's own startQuota reads
    // at once.
    books_.quotaAgain = false;
    // A refresh that stops early (a background read still runs) would drop the queued read.
    if (!runRefresh(true)) startQuota(true, quotaAgeForced);
}

void RevurModel::applyQuota(const std::vector<AIQuota::Provider>& providers) {
    publish(&RevurState::quota, AIQuota{providers});
    const bool quotaOn = blockOn(RevurBlock::quota);
    // History is read only with the quota block on and a history source given.
    if (quotaOn && s_.quota.history) publishIfChanged(&RevurState::history, s_.quota.history());

    const Date at = now();
    std::set<std::string> low;
    // lowProviders is empty while the block is hidden, so hiding the block empties wasLow.
    for (const auto& provider : derived::lowProviders(state_, s_.settings))
        low.insert(provider.id);
    // Only a provider still shown and read without error has come back (being shown and not
    // low, it is at or above the mark); a hidden block or an unchosen or vanished provider
    // just leaves the low set, else the closed panel would announce a limit never renewed.
    if (quotaOn) {
        const auto shown = derived::shownProviders(state_, s_.settings);
        // For example, with wasLow {a}, if a is still shown and now reads at or above the mark
        // without error, restored is published for a until at plus restoredFor. Only the first
        // such provider is announced per call.
        for (const auto& id : books_.wasLow) {
            if (low.contains(id)) continue;
            auto provider = AIQuota::provider(id, shown);
            if (!provider || provider->error) continue;
            publish(&RevurState::restored, RevurRestored{id, at + restoredFor});
            break;
        }
    }
    books_.wasLow = std::move(low);
    // An announcement past its until time is withdrawn on a later quota apply.
    if (state_.restored && state_.restored->until < at)
        publish(&RevurState::restored, std::nullopt);
}

} // namespace ulmar
