#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Executor.h"
#include "Platform/CalendarStore.h"
#include "Platform/Defaults.h"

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

    /// One occurrence of an event as the agenda takes it; the fields of the agenda's event
    /// record, in its order.
    struct Event {
        std::string id;
        std::string title;
        Date start;
        Date end;
        bool allDay = false;
        double red = 0, green = 0, blue = 0; ///< the calendar's sRGB colour
        std::vector<std::string> texts;      ///< the URL, location and notes that are present
        bool declined = false;
        bool tentative = false; ///< the user's answer is tentative or still pending
        bool operator==(const Event&) const = default;
    };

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

    /// `main` runs the change notices on the main thread; `etc` is watched for the system's
    /// time zone being replaced (empty: not watched).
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
    /// Drops the store and its notices and the kept answer.
    void stop();
    /// The next read asks the store again.
    void forget();
    /// For the settings window's access request: on the main thread, forgets the kept answer
    /// and hands the access as it is now to `handler`.
    void accessAnswered(std::function<void(Access)> handler);

    const std::vector<Event>& kept() const { return kept_; }
    Date readAt() const { return readAt_; }
    std::int64_t readDay() const { return readDay_; }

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
    std::int64_t readDay_ = -1;
    std::shared_ptr<RevurCalendar*> self_; ///< reset when this reader goes away
};

} // namespace ulmar
