#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ulmar::platform {

/// The user's calendars, read only. Moments are seconds since 1970.
class CalendarStore {
public:
    enum class Access { unknown, granted, refused };

    struct Colour {
        double red = 0, green = 0, blue = 0; ///< sRGB, 0 to 1
        bool operator==(const Colour&) const = default;
    };

    struct Calendar {
        std::string id;
        std::string title;
        std::string source;           ///< the account it belongs to; empty when none
        std::optional<Colour> colour; ///< none when it has none or it cannot be read
        bool birthdays = false;       ///< made from the address book
        bool operator==(const Calendar&) const = default;
    };

    /// The user's answer to an invitation.
    enum class Participation {
        unknown,
        pending,
        accepted,
        declined,
        tentative,
        delegated,
        completed,
        inProcess
    };
    struct Attendee {
        bool isCurrentUser = false;
        Participation status = Participation::unknown;
        bool operator==(const Attendee&) const = default;
    };

    /// One occurrence of an event.
    struct Event {
        std::optional<std::string> identifier;
        std::optional<std::string> title;
        std::optional<double> occurrence; ///< the start this occurrence has in its series
        std::optional<double> start, end;
        bool allDay = false;
        bool cancelled = false;
        std::optional<Colour> colour; ///< its calendar's
        std::optional<std::string> url, location, notes;
        std::vector<Attendee> attendees;
        bool operator==(const Event&) const = default;
    };

    virtual ~CalendarStore() = default;
    virtual Access access() = 0;
    /// The event calendars in the store's order.
    virtual std::vector<Calendar> calendars() = 0;
    /// The occurrences of the calendars' events that overlap the span, repeats expanded.
    virtual std::vector<Event> events(double start, double end,
                                      const std::vector<std::string>& calendarIDs) = 0;
    /// Calls `changed` (on any thread) when the store's contents change, until the store is
    /// dropped. A store that cannot tell never calls it.
    virtual void observe(std::function<void()> changed) = 0;
};

/// A folder of iCalendar files as vdirsyncer and khal keep it: one subfolder per calendar
/// holding one ".ics" file per event, with optional "displayname" and "color" files. Calendar
/// ids are "ics:" and the subfolder's name. `addresses` are the user's mail addresses, by
/// which the user is found among an event's attendees.
std::unique_ptr<CalendarStore> icsFolderStore(std::filesystem::path folder,
                                              std::vector<std::string> addresses);

/// The desktop's calendar store (the Evolution data server, which also holds the accounts
/// set up in the desktop); access is refused when it does not answer within `timeLimit`
/// seconds.
std::unique_ptr<CalendarStore> evolutionStore(double timeLimit = 10);

/// Both sources as one store: granted when either is, calendars of the first, then of the
/// second.
std::unique_ptr<CalendarStore> combinedStore(std::unique_ptr<CalendarStore> first,
                                             std::unique_ptr<CalendarStore> second);

/// "#rrggbb" (or "#rrggbbaa") as a colour; nothing for any other text.
std::optional<CalendarStore::Colour> parseHexColour(std::string_view text);

/// Calls `changed` on a thread of its own whenever an entry of the folder is created,
/// replaced, moved or removed, until the object is destroyed.
class FolderWatch {
public:
    FolderWatch(const std::filesystem::path& folder, std::function<void(std::string name)> changed,
                bool recursive = false);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool watching() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::unique_ptr<std::thread> thread_;
};

} // namespace ulmar::platform
