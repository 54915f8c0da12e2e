/*
 * Reads calendar events from a folder of iCalendar files. Each visible subfolder is one calendar,
 * with optional displayname and color files, and each .ics file in it is parsed with libical.
 * Events are described, recurring ones are expanded inside the asked window with overridden
 * occurrences left out, and the results are filtered to those that overlap the window.
 * CombinedStore joins two stores and consults only those that grant access. FolderWatch runs
 * inotify on its own thread and reports each change until its destructor signals a stop pipe.
 * Floating times and dates are read as local wall-clock time.
 */
#include "Platform/CalendarStore.h"

#include "Platform/Files.h"
#include "Platform/Text.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace ulmar::platform {

namespace fs = std::filesystem;
using Event = CalendarStore::Event;

// Also used by the data server's reader.
/// A floating time or a date is wall-clock time of the local zone; libical counted it as UTC.
double localFromWallUTC(time_t wall);
/// What one event component says, apart from its times.
Event describeEvent(icalcomponent* component, const std::vector<std::string>& addresses);

// Accepts "#RRGGBB" or "#RRGGBBAA" after trimming. The last pair is neither read nor checked. For
// example, "#FF8000" gives 1.0, about 0.502, and 0.
std::optional<CalendarStore::Colour> parseHexColour(std::string_view text) {
    text = text::trimmed(text);
    if (!text.starts_with('#') || (text.size() != 7 && text.size() != 9)) return std::nullopt;
    // Reads the two hex digits at `at` as a 0 to 1 fraction. Any non-hex character yields nothing.
    auto component = [&](std::size_t at) -> std::optional<double> {
        unsigned value = 0;
        for (std::size_t i = at; i < at + 2; ++i) {
            char c = text[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value / 255.0;
    };
    auto r = component(1), g = component(3), b = component(5);
    if (!r || !g || !b) return std::nullopt;
    return CalendarStore::Colour{*r, *g, *b};
}

namespace {

/// Bounds for files that may come from anywhere.
constexpr std::size_t fileLimit = 4u << 20;
// At most this many .ics files are read from one calendar folder, taken in directory order before
// sorting.
constexpr std::size_t filesPerCalendar = 20000;
// Recurrence callbacks past this count are ignored. The count includes occurrences that are
// skipped because an override replaces them.
constexpr std::size_t occurrencesPerEvent = 1000;

// Lets a parsed tree be freed on every return path of readEventsFile.
struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// All-day dates and floating times (neither UTC nor tied to a zone) are wall-clock times.
bool isWallClock(const icaltimetype& time) {
    return time.is_date || (!icaltime_is_utc(time) && !time.zone);
}

// A wall-clock value is counted as UTC and then moved to the local zone, so a floating 09:00 stays
// 09:00 local. A zoned time uses its own zone.
double seconds(const icaltimetype& time) {
    if (isWallClock(time))
        return localFromWallUTC(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone()));
    return static_cast<double>(
        icaltime_as_timet_with_zone(time, time.zone ? time.zone : icaltimezone_get_utc_timezone()));
}

// The property's value in text form, or nothing when the property or its value is absent.
std::optional<std::string> textProperty(icalcomponent* event, icalproperty_kind kind) {
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (!property) return std::nullopt;
    const char* value = icalproperty_get_value_as_string(property);
    if (!value) return std::nullopt;
    return std::string(value);
}

// Any status not listed, including extension values, maps to unknown.
CalendarStore::Participation participation(icalparameter_partstat status) {
    using P = CalendarStore::Participation;
    switch (status) {
    case ICAL_PARTSTAT_NEEDSACTION:
        return P::pending;
    case ICAL_PARTSTAT_ACCEPTED:
        return P::accepted;
    case ICAL_PARTSTAT_DECLINED:
        return P::declined;
    case ICAL_PARTSTAT_TENTATIVE:
        return P::tentative;
    case ICAL_PARTSTAT_DELEGATED:
        return P::delegated;
    case ICAL_PARTSTAT_COMPLETED:
        return P::completed;
    case ICAL_PARTSTAT_INPROCESS:
        return P::inProcess;
    default:
        return P::unknown;
    }
}

std::string address(std::string_view value) {
    std::string lower = text::lowercased(text::trimmed(value));
    if (lower.starts_with("mailto:")) lower.erase(0, 7);
    return lower;
}

} // namespace

// The count's UTC fields are read back through mktime as local time, with tm_isdst -1 so mktime
// chooses whether daylight time applies.
double localFromWallUTC(time_t wall) {
    std::tm parts{};
    gmtime_r(&wall, &parts);
    parts.tm_isdst = -1;
    return static_cast<double>(mktime(&parts));
}

// An empty UID leaves the identifier unset. An attendee counts as the current user when its
// normalised address is in `addresses`, which must already be normalised. IcsFolderStore does this
// in its constructor.
Event describeEvent(icalcomponent* component, const std::vector<std::string>& addresses) {
    Event event;
    if (const char* uid = icalcomponent_get_uid(component); uid && *uid) event.identifier = uid;
    if (const char* summary = icalcomponent_get_summary(component)) event.title = summary;
    event.cancelled = icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED;
    event.url = textProperty(component, ICAL_URL_PROPERTY);
    if (const char* location = icalcomponent_get_location(component)) event.location = location;
    if (const char* notes = icalcomponent_get_description(component)) event.notes = notes;
    for (icalproperty* attendee =
             icalcomponent_get_first_property(component, ICAL_ATTENDEE_PROPERTY);
         attendee; attendee = icalcomponent_get_next_property(component, ICAL_ATTENDEE_PROPERTY)) {
        CalendarStore::Attendee entry;
        if (const char* value = icalproperty_get_attendee(attendee))
            entry.isCurrentUser =
                std::find(addresses.begin(), addresses.end(), address(value)) != addresses.end();
        if (icalparameter* status =
                icalproperty_get_first_parameter(attendee, ICAL_PARTSTAT_PARAMETER))
            entry.status = participation(icalparameter_get_partstat(status));
        else
            entry.status = CalendarStore::Participation::pending; // the standard's default
        event.attendees.push_back(entry);
    }
    return event;
}

namespace {

/// The end of an event that gives none: a day for all-day events, else its start.
double endOf(icalcomponent* component, const icaltimetype& start, double startSeconds) {
    // A missing DTEND makes a dated event last one day (86400 s) and a timed one zero seconds.
    icaltimetype end = icalcomponent_get_dtend(component);
    if (!icaltime_is_null_time(end)) return seconds(end);
    return start.is_date ? startSeconds + 86400 : startSeconds;
}

// Events with a per-second or per-minute rule are dropped entirely by the caller, not even keeping
// their first occurrence.
bool tooFrequent(icalcomponent* component) {
    for (icalproperty* rule = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
         rule; rule = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
        auto recurrence = icalproperty_get_rrule(rule);
        if (recurrence.freq == ICAL_SECONDLY_RECURRENCE ||
            recurrence.freq == ICAL_MINUTELY_RECURRENCE)
            return true;
    }
    return false;
}

// State handed through libical's void pointer to addOccurrence: the template event, the time kind,
// the starts to skip, the output, and a running count.
struct Expansion {
    const Event* base;
    bool wallClock;
    const std::vector<double>* overridden;
    std::vector<Event>* out;
    std::size_t count = 0;
};

// Converts each span like seconds() does. It skips a start that exactly equals an override's
// recurrence ID, clamps the end to be no earlier than the start, and records the start as the
// occurrence.
void addOccurrence(icalcomponent*, struct icaltime_span* span, void* data) {
    auto& expansion = *static_cast<Expansion*>(data);
    if (++expansion.count > occurrencesPerEvent) return;
    double start = expansion.wallClock ? localFromWallUTC(span->start) : double(span->start);
    double end = expansion.wallClock ? localFromWallUTC(span->end) : double(span->end);
    const auto& skip = *expansion.overridden;
    if (std::find(skip.begin(), skip.end(), start) != skip.end()) return;
    Event event = *expansion.base;
    event.start = start;
    event.end = std::max(start, end);
    event.occurrence = start;
    expansion.out->push_back(std::move(event));
}

// Text containing a NUL is rejected because the parser reads a C string and would stop there. The
// root may itself be a VEVENT, or a container whose direct VEVENT children are scanned.
void readEventsFile(const fs::path& file, double from, double to,
                    const std::vector<std::string>& addresses,
                    const std::optional<CalendarStore::Colour>& colour, std::vector<Event>& out) {
    auto bytes = platform::readFile(file, fileLimit);
    if (!bytes || bytes->find('\0') != std::string::npos) return;
    Component root(icalparser_parse_string(bytes->c_str()));
    if (!root) return;
    std::vector<icalcomponent*> events;
    if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) events.push_back(root.get());
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
        events.push_back(c);

    // Overrides without a UID are keyed by the empty string, and the lookup at 720 uses the same
    // key for masters without one.
    std::map<std::string, std::vector<double>> overridden; // uid → replaced occurrence starts
    for (icalcomponent* c : events) {
        icaltimetype recurrenceID = icalcomponent_get_recurrenceid(c);
        if (icaltime_is_null_time(recurrenceID)) continue;
        const char* uid = icalcomponent_get_uid(c);
        overridden[uid ? uid : ""].push_back(seconds(recurrenceID));
    }

    // The window is widened by a day each way: wall-clock times are compared as UTC here.
    icaltimetype windowStart = icaltime_from_timet_with_zone(static_cast<time_t>(from) - 86400, 0,
                                                             icaltimezone_get_utc_timezone());
    icaltimetype windowEnd = icaltime_from_timet_with_zone(static_cast<time_t>(to) + 86400, 0,
                                                           icaltimezone_get_utc_timezone());
    // Everything is gathered first and filtered against the window only at the end.
    std::vector<Event> found;
    for (icalcomponent* c : events) {
        icaltimetype start = icalcomponent_get_dtstart(c);
        // Events without a valid start are kept with no times set, and they pass the overlap test
        // below because missing times count as overlapping.
        if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) {
            Event event = describeEvent(c, addresses); // kept: the reader skips it
            event.colour = colour;
            found.push_back(std::move(event));
            continue;
        }
        Event base = describeEvent(c, addresses);
        base.colour = colour;
        base.allDay = start.is_date;
        double startSeconds = seconds(start);
        icaltimetype recurrenceID = icalcomponent_get_recurrenceid(c);
        bool repeats = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) ||
                       icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY);
        // An override instance or a one-off event gives a single entry. For an override, the
        // occurrence is its recurrence ID, so it matches the expanded occurrence it replaces.
        if (!icaltime_is_null_time(recurrenceID) || !repeats) {
            base.start = startSeconds;
            base.end = std::max(startSeconds, endOf(c, start, startSeconds));
            base.occurrence =
                icaltime_is_null_time(recurrenceID) ? startSeconds : seconds(recurrenceID);
            found.push_back(std::move(base));
            continue;
        }
        // Frequent rules are left out before any expansion, which keeps them out of libical's
        // loop.
        if (tooFrequent(c)) continue;
        static const std::vector<double> none;
        auto it = overridden.find(base.identifier.value_or(""));
        Expansion expansion{&base, isWallClock(start), it == overridden.end() ? &none : &it->second,
                            &found};
        icalcomponent_foreach_recurrence(c, windowStart, windowEnd, addOccurrence, &expansion);
    }
    // An event is kept when start < to and (end > from or start >= from). With the window [100,
    // 200), an event from 50 to 100 is dropped, while a zero-length event at 100 is kept.
    for (auto& event : found) {
        bool overlaps = !event.start || !event.end ||
                        (*event.start < to && (*event.end > from || *event.start >= from));
        if (overlaps) out.push_back(std::move(event));
    }
}

// The user's addresses are normalised once here, so describeEvent can compare them directly.
class IcsFolderStore final : public CalendarStore {
public:
    IcsFolderStore(fs::path folder, std::vector<std::string> addresses)
        : folder_(std::move(folder)) {
        for (const auto& a : addresses)
            addresses_.push_back(address(a));
    }

    // Access is granted only while the folder exists as a directory, and it is checked afresh each
    // time.
    Access access() override {
        std::error_code error;
        return fs::is_directory(folder_, error) ? Access::granted : Access::refused;
    }

    // Subfolders whose names start with "." are skipped, and the rest are sorted by path. The id
    // is "ics:" plus the folder name, and the title comes from displayname (trimmed, repaired to
    // UTF-8), else the folder name. The source is the root folder's name.
    std::vector<Calendar> calendars() override {
        std::vector<Calendar> result;
        std::error_code error;
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(folder_, error))
            if (entry.is_directory(error) && !entry.path().filename().string().starts_with("."))
                folders.push_back(entry.path());
        std::sort(folders.begin(), folders.end());
        for (const auto& folder : folders) {
            Calendar calendar;
            std::string name = folder.filename().string();
            calendar.id = "ics:" + name;
            auto title = platform::readFile(folder / "displayname", 4096);
            calendar.title = title && !text::trimmed(*title).empty()
                                 ? std::string(text::trimmed(text::lossyUTF8(*title)))
                                 : name;
            calendar.source = folder_.filename().string();
            if (auto colour = platform::readFile(folder / "color", 64))
                calendar.colour = parseHexColour(*colour);
            result.push_back(std::move(calendar));
        }
        return result;
    }

    // Calendars are rediscovered on each call. Dropping the four-character "ics:" prefix gives the
    // folder back, and files are read in sorted path order, so results come out in a stable order.
    std::vector<Event> events(double start, double end,
                              const std::vector<std::string>& calendarIDs) override {
        std::vector<Event> result;
        for (const auto& calendar : calendars()) {
            if (std::find(calendarIDs.begin(), calendarIDs.end(), calendar.id) == calendarIDs.end())
                continue;
            fs::path folder = folder_ / calendar.id.substr(4);
            std::vector<fs::path> files;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                if (files.size() >= filesPerCalendar) break;
                if (entry.path().extension() == ".ics") files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                readEventsFile(file, start, end, addresses_, calendar.colour, result);
        }
        return result;
    }

    // Replaces any earlier watch, and the callback then runs on the watch's thread. The changed
    // name is ignored, and one level of calendar subfolders is watched too.
    void observe(std::function<void()> changed) override {
        watch_ = std::make_unique<FolderWatch>(
            folder_, [changed = std::move(changed)](const std::string&) { changed(); }, true);
    }

private:
    fs::path folder_;
    std::vector<std::string> addresses_;
    std::unique_ptr<FolderWatch> watch_;
};

class CombinedStore final : public CalendarStore {
public:
    CombinedStore(std::unique_ptr<CalendarStore> first, std::unique_ptr<CalendarStore> second)
        : first_(std::move(first)), second_(std::move(second)) {}

    // Granted when either store grants. Otherwise the result is unknown when either is unknown,
    // and refused only when both refuse.
    Access access() override {
        Access a = first_->access(), b = second_->access();
        if (a == Access::granted || b == Access::granted) return Access::granted;
        if (a == Access::unknown || b == Access::unknown) return Access::unknown;
        return Access::refused;
    }
    std::vector<Calendar> calendars() override {
        auto all = part(*first_, &CalendarStore::calendars);
        auto more = part(*second_, &CalendarStore::calendars);
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    // Both stores get the full id list. A store whose access is not granted contributes nothing.
    std::vector<Event> events(double start, double end,
                              const std::vector<std::string>& calendarIDs) override {
        std::vector<Event> all;
        for (CalendarStore* store : {first_.get(), second_.get()}) {
            if (store->access() != Access::granted) continue;
            auto some = store->events(start, end, calendarIDs);
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }
    // The first store gets a copy, so the move into the second must come last.
    void observe(std::function<void()> changed) override {
        first_->observe(changed);
        second_->observe(std::move(changed));
    }

private:
    // Reads a store's list only when its access is granted, so a refused or unknown store adds no
    // calendars.
    static std::vector<Calendar> part(CalendarStore& store,
                                      std::vector<Calendar> (CalendarStore::*list)()) {
        if (store.access() != Access::granted) return {};
        return (store.*list)();
    }
    std::unique_ptr<CalendarStore> first_, second_;
};

} // namespace

std::unique_ptr<CalendarStore> icsFolderStore(fs::path folder, std::vector<std::string> addresses) {
    return std::make_unique<IcsFolderStore>(std::move(folder), std::move(addresses));
}

std::unique_ptr<CalendarStore> combinedStore(std::unique_ptr<CalendarStore> first,
                                             std::unique_ptr<CalendarStore> second) {
    return std::make_unique<CombinedStore>(std::move(first), std::move(second));
}

// Watches the folder and, when recursive, its direct subfolders as they exist now; later or deeper
// folders are not added. Any setup failure leaves descriptor_ at -1 and starts no thread, so no
// callbacks ever come.
FolderWatch::FolderWatch(const fs::path& folder, std::function<void(std::string)> changed,
                         bool recursive) {
    descriptor_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (descriptor_ < 0) return;
    constexpr std::uint32_t events =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB;
    // Only the root's watch decides success. A subfolder that cannot be watched is passed over.
    bool any = inotify_add_watch(descriptor_, folder.c_str(), events) >= 0;
    if (recursive) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.is_directory(error))
                inotify_add_watch(descriptor_, entry.path().c_str(), events);
    }
    // The stop pipe is the only way to wake the thread for shutdown, so without it the watch is
    // abandoned.
    if (!any || pipe2(stopPipe_, O_CLOEXEC) != 0) {
        close(descriptor_);
        descriptor_ = -1;
        return;
    }
    int fd = descriptor_, stop = stopPipe_[0];
    // The thread copies the descriptors and the callback. A readable stop pipe ends it. Each
    // inotify record calls `changed` with its file name, or with an empty string for an event on a
    // watched folder itself, and the next record starts after the header plus `len` bytes.
    thread_ = std::make_unique<std::thread>([fd, stop, changed = std::move(changed)] {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            // A failed poll, such as one interrupted by a signal, is simply retried.
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            ssize_t n = read(fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer + at);
                changed(event->len ? std::string(event->name) : std::string());
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
}

// The written byte wakes the thread's poll. The join comes before any close, so the thread never
// polls a closed descriptor.
FolderWatch::~FolderWatch() {
    if (thread_) {
        char byte = 1;
        (void)!write(stopPipe_[1], &byte, 1);
        thread_->join();
    }
    for (int fd : {descriptor_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0) close(fd);
}

} // namespace ulmar::platform
