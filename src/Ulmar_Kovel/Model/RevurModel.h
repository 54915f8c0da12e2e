#pragma once

// moc would follow these into system headers it cannot parse; it needs none of them.
#ifndef Q_MOC_RUN
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/Executor.h"
#include "BrennCore/Store/RepeatingTimer.h"
#include "Platform/Defaults.h"
#include "Platform/DistributedNotifications.h"
#include "Platform/PowerAssertions.h"
#include "Platform/SleepWatch.h"
#include "SessionCore/Transcripts/LiveSessions.h"
#include "Ulmar_Kovel/Model/CompanionLookup.h"
#include "Ulmar_Kovel/Model/RevurActionServices.h"
#include "Ulmar_Kovel/Model/RevurCalendar.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"
#include "Ulmar_Kovel/Model/RevurSystem.h"
#endif

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulmar {

/// The one model behind every view of the panel: it holds the published `RevurState`, keeps it
/// fresh on a ten-second cycle with a throttle per source, and carries out the user's actions.
/// Main thread only; background work hands its results back through the main executor.
class RevurModel final : public QObject {
    Q_OBJECT
public:
    /// The quota reads, replaceable so tests count and hold them.
    struct QuotaReads {
        /// The stored providers (quota.json); empty when missing or unreadable.
        std::function<std::vector<AIQuota::Provider>()> load;
        /// Refreshes the due ids under the family's lock; runs off the main thread.
        std::function<std::vector<AIQuota::Provider>(const std::vector<std::string>& ids,
                                                     double maxAge)>
            refresh;
        /// The stored history points for the sparkline.
        std::function<std::vector<AIQuotaHistory::Point>()> history;
    };

    /// Everything the model reaches outside itself.
    struct Services {
        const Clock& clock;
        Executor& main;               ///< the panel's main thread
        Executor& background;         ///< detached tasks of utility priority
        platform::Defaults& defaults; ///< the program's standard defaults
        RevurSettings& settings;
        CompanionLookup& companion;
        RevurCalendar& calendar;
        RevurSystem& system;
        platform::NotificationCenter& center;
        platform::SleepWatch& sleep;
        std::filesystem::path dataFolder;  ///< the family's shared data folder
        std::filesystem::path transcripts; ///< Claude Code's projects folder
        QuotaReads quota;
        /// The power source now is the battery.
        std::function<bool()> onBattery;
        /// The program's own updater has automatic checks on.
        std::function<bool()> updaterAuto;
        /// Sends a command to the companion only when it runs and answers.
        std::function<void(const std::string&)> sendCommandIfRunning;
        /// The terminal host's agent templates; runs off the main thread.
        std::function<std::vector<HerdrAgent>()> herdrTemplates;
        /// This program's executable, the command the permission hook runs.
        std::function<std::optional<std::string>()> hookExecutable;
        std::filesystem::path claudeSettings; ///< Claude Code's settings file
        /// Calls back on any thread when Caps Lock or the keyboard layout changes; an empty
        /// function watches nothing.
        std::function<platform::Observation(std::function<void()>)> watchKeyboard;
        std::filesystem::path permissionAsks; ///< the pending requests' folder
        std::string language = "en";          ///< the first preferred localization
    };

    /// The model's private bookkeeping: what throttles each source and keeps tasks apart.
    struct Bookkeeping {
        Date agentsRead = Date::distantPast();
        Date macsAsked = Date::distantPast();
        std::vector<CompanionLookup::Update> updates;
        Date updatesChecked = Date::distantPast();
        Date veskoLooked;
        bool busy = false;
        bool expanded = false;
        bool asleep = false;
        Date lastWake = Date::distantPast();
        std::set<std::string> wasLow;
        bool quotaBusy = false;
        bool quotaAgain = false;
        std::set<std::string> hiddenMeetings;
        bool audioBusy = false;
        bool playerBusy = false;
        std::vector<std::uint32_t> mutedHere; ///< microphones this program muted
        std::unique_ptr<platform::PowerAssertions::Held> assertion; ///< the keep-awake lock held
        bool awakeBusy = false;
    };

    static constexpr const char* updatesCheckedKey = "noticeUpdatesCheckedAt";
    static constexpr double tickInterval = 10;
    static constexpr double askInterval = 2;
    static constexpr double veskoAge = 60;
    static constexpr double wakeDelay = 20;
    static constexpr double updatesAge = 86400;
    static constexpr double checksAgeOpen = 300;
    static constexpr double checksAgeClosed = 900;
    static constexpr double macsAge = 60;
    static constexpr double agentsAge = 600;
    static constexpr double quotaAgeForced = 20;
    static constexpr double quotaAgeOpen = 300;
    static constexpr double quotaAgeBattery = 1800;
    static constexpr double quotaAgeMains = 900;
    static constexpr double timerDoneKept = 600;
    static constexpr double restoredFor = 600;

    /// Reads the stored facts (last update check, companion, shelf); starts nothing.
    explicit RevurModel(Services services, QObject* parent = nullptr);
    ~RevurModel() override;
    RevurModel(const RevurModel&) = delete;
    RevurModel& operator=(const RevurModel&) = delete;

    /// The process's model with the system's layers, made on first use on the main thread.
    static RevurModel& shared();
    /// The system's layers and readers, with `main` as the main thread. Commands to the
    /// companion and the updater's choice are left empty for the caller.
    static Services systemServices(Executor& main);

    const RevurState& state() const { return state_; }
    const Bookkeeping& bookkeeping() const { return books_; }
    const Services& services() const { return s_; }
    RevurSettings& settings() const { return s_.settings; }
    LiveSessions& reader() const { return *reader_; }

    /// The panel is open; set by the panel controller.
    bool expanded() const { return books_.expanded; }
    void setExpanded(bool open) { books_.expanded = open; }
    /// Meetings the user hid or joined from the calendar block; memory only.
    const std::set<std::string>& hiddenMeetings() const { return books_.hiddenMeetings; }
    void hideMeeting(const std::string& id) { books_.hiddenMeetings.insert(id); }

    // The start-up and the refresh cycle.

    /// Installs the ticker, the observers and the monitors and refreshes; once.
    void start();
    bool started() const { return ticker_ != nullptr; }
    void refresh(bool force);
    /// The cheap local reads: calendar, Caps Lock and layout, timer, result lines, requests.
    void refreshFast();
    void startAskTimer();
    bool askTimerRunning() const { return askTimer_ != nullptr; }
    void updateCapsAndLayout();
    void readHookState();
    /// Looks at the companion again; whether it answers module commands.
    bool recheckVesko();
    bool onBattery() const { return s_.onBattery && s_.onBattery(); }
    /// The enabled notice groups.
    std::set<RevurNotice::Group> noticeGroups() const;
    /// The oldest quota reading a read keeps.
    static double quotaMaxAge(bool force, bool expanded, bool battery);
    /// Whether a fresh pull-request reading is due; `age` is infinite before the first.
    static bool checksDue(bool githubOn, double sinceWake, bool expanded, double age, bool battery);

    // Quota.

    void applyQuota(const std::vector<AIQuota::Provider>& providers);
    /// Reads off the main thread, then hands the result to `quotaDone`.
    void readQuota(const std::vector<std::string>& ids, double maxAge);
    void quotaDone(const std::vector<AIQuota::Provider>& providers);

    // Keep-awake and the user's actions (RevurModelKeepAwake.cpp, RevurModelActions.cpp).

    static constexpr const char* awakeWho = "Ulmar Kovel";
    static constexpr const char* awakeWhy = "keep awake";
    static constexpr double shortcutNoteGood = 4;
    static constexpr double shortcutNoteBad = 8;
    static constexpr double shelfNoteGood = 4;
    static constexpr double shelfNoteBad = 8;
    static constexpr double playerSettle = 0.4;
    static constexpr double portSettle = 1;
    static constexpr int shrinkSide = 1600;

    /// What keep-awake and the actions reach; until set they take no lock and see no queue,
    /// tunnel or port.
    void setActionServices(RevurActionServices actions) { actions_ = std::move(actions); }

    /// Sets the plan chosen in the menu, from now, and acts on it.
    void chooseAwake(KeepAwake::Mode mode);
    /// Checks the queue or the VPN when the plan needs it, then applies the plan.
    void updateKeepAwake();
    /// Takes or releases the idle-sleep lock by the plan's verdict; ends an `over` plan.
    void applyKeepAwake(bool queueBusy, bool vpnUp);

    /// A new timer replaces a running one; its end runs the fast refresh.
    void startTimer(RevurTimer::Kind kind, std::int64_t minutes);
    /// The timer block's stop and dismiss.
    void clearTimer();
    void clearTimerDone();
    /// Mutes the mutable microphones, or unmutes those this panel muted (else the muted ones).
    void muteMicrophones(bool mute);
    void setMicrophonesMuted(std::vector<std::uint32_t> ids, bool mute);
    void chooseSoundDevice(std::uint32_t id, AudioDevices::Direction direction);
    /// "playpause" or "next track" to the player that plays; nothing when none does.
    void sendPlayerCommand(std::string_view command);
    void runPlayerCommand(std::string player, std::string command);
    /// The battery of the default output when it is a Bluetooth device the monitor lists.
    std::optional<std::int64_t> audioDeviceBattery() const;
    /// Runs the Shortcut unless one runs already; whether it started.
    bool startShortcut(const std::string& name);
    void runShortcut(const std::string& name);
    /// Stops the listening process and refreshes a second later.
    void stopPort(const ListeningPort& port);

    void addToShelf(const std::vector<std::string>& paths);
    void removeFromShelf(const std::string& path);
    void clearShelf();
    void setShelfPinned(const std::string& path, bool pinned);
    /// Runs a file action off the main thread; a made file joins the shelf. The action must not
    /// touch the model's state.
    using ShelfAction = std::function<Shelf::ActionResult()>;
    void runShelfAction(ShelfAction action);
    /// The shelf's file actions; they run inside `runShelfAction`'s task.
    Shelf::ActionResult zipShelfItems(const std::vector<ShelfItem>& items) const;
    Shelf::ActionResult shelfImagesToPDF(const std::vector<ShelfItem>& items) const;
    Shelf::ActionResult shrinkShelfImages(const std::string& path) const;
    /// The note a shelf action's outcome leaves, shown until `at` plus its time.
    static RevurNote shelfNote(const Shelf::ActionResult& result, Date at);

private:
    RevurActionServices actions_;
    void changeShelf(const std::function<std::vector<ShelfItem>(std::vector<ShelfItem>)>& change);

signals:
    /// A published value was assigned.
    void changed();

private:
    /// Assigns a published value and signals, even when it is equal.
    template <class T, class V> void publish(T RevurState::*field, V&& value) {
        state_.*field = std::forward<V>(value);
        emit changed();
    }
    /// Assigns and signals only when the value differs; whether it did.
    template <class T, class V> bool publishIfChanged(T RevurState::*field, V&& value) {
        if (state_.*field == value) return false;
        publish(field, std::forward<V>(value));
        return true;
    }
    bool blockOn(RevurBlock block) const { return s_.settings.blocks().contains(block); }
    Date now() const { return s_.clock.now(); }

    Services s_;
    RevurState state_;
    Bookkeeping books_;
    std::unique_ptr<LiveSessions> reader_;
    std::unique_ptr<RepeatingTimer> ticker_;
    std::unique_ptr<RepeatingTimer> askTimer_;
    /// The running panel timer's end; set false to cancel it, absent when none runs.
    std::shared_ptr<bool> timerEnd_;
    std::vector<platform::Observation> observations_;
    /// Lets work handed to another thread find out that the model is gone.
    std::shared_ptr<RevurModel*> self_;

    void onSleepEvent(platform::SleepWatch::Event event);
    /// The refresh; false when it stopped before the reads (a read runs, or asleep).
    bool runRefresh(bool force);
    void refreshCompanion();
    void refreshSystemLine();
    void startQuota(bool force, double maxAge);
    void readAgents();
    /// Runs work on the main thread while the model still exists.
    void onMain(std::function<void(RevurModel&)> work);
    void inBackground(std::function<void()> work);
};

} // namespace ulmar
