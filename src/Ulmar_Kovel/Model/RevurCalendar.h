#pragma once

#include "BrennCore/Notices/Agenda.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Executor.h"
#include "Platform/Calendar.h"
#include "Platform/CalendarStore.h"
#include "Platform/Defaults.h"
#include "Platform/Workspace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulmar {

/// Reads today's and tomorrow's events of the calendars the user did not exclude, for the
/// panel's calendar block, and keeps the answer for less than 900 s within one day. Read
/// only. Main thread only.
class RevurCalendar {
public:
    enum class Access { unknown, granted, refused };

    using Event = AgendaEvent;

    /// A calendar as the settings list it.
    struct CalendarRow {
        std::string id;
        std::string title;
        std::string source;
        platform::CalendarStore::Colour colour;
        bool operator==(const CalendarRow&) const = default;
    };

    static constexpr double cacheSeconds = 900;
    static constexpr platform::CalendarStore::Colour grey{0.5, 0.5, 0.5};

    using StoreMaker = std::function<std::unique_ptr<platform::CalendarStore>()>;

    /// `main` runs the change notices on the main thread; the days are those of the zone the
    /// system is set to in `etc`, which is watched for the zone being replaced (empty: the
    /// user's zone, not watched).
    RevurCalendar(StoreMaker makeStore, Executor& main, std::string etc = "/etc");
    ~RevurCalendar();

    /// The desktop's calendar store beside the iCalendar folder named by the settings key
    /// "calendarFolder" (the user's addresses in "calendarAddresses").
    static StoreMaker linuxStores(platform::Defaults& settings);

    Access access();
    /// The store, made on first use, with its change and time-zone notices registered.
    platform::CalendarStore& eventStore();
    std::vector<Event> read(const std::set<std::string>& excluding, Date now);
    static std::optional<Event> agendaEvent(const platform::CalendarStore::Event& event);
    /// The calendars the user may exclude; empty without access.
    std::vector<CalendarRow> calendars();
    /// Opens where the user gives the desktop its calendar accounts: the online-accounts
    /// settings when the desktop has them; nothing otherwise.
    static void openPrivacySettings(platform::Workspace& workspace);
    static constexpr const char* accountsSettingsID = "gnome-online-accounts-panel";
    /// Drops the store and its notices and the kept answer.
    void stop();
    /// The next read asks the store again.
    void forget();
    /// For the settings window's access request: on the main thread, forgets the kept answer
    /// and hands the access as it is now to `handler`.
    void accessAnswered(std::function<void(Access)> handler);

    const std::vector<Event>& kept() const { return kept_; }
    Date readAt() const { return readAt_; }
    /// The day of the last completed read; nothing before the first.
    const std::optional<platform::Calendar::Day>& readDay() const { return readDay_; }

private:
    void registerNotices();

    StoreMaker makeStore_;
    Executor& main_;
    std::string etc_;
    std::unique_ptr<platform::CalendarStore> store_;
    std::unique_ptr<platform::FolderWatch> zone_;
    bool observing_ = false;
    std::vector<Event> kept_;
    Date readAt_ = Date::distantPast();
    std::optional<platform::Calendar::Day> readDay_;
    std::shared_ptr<RevurCalendar*> self_; ///< reset when this reader goes away
};

} // namespace ulmar
