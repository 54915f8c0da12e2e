/*
 * Reads the user's calendars for the panel through a platform store that is made on first use. It
 * keeps the last answer until 900 s pass or the day changes. eventStore registers the store's
 * change notice and a time-zone folder watch, and both lead to forget on the main thread, which
 * only expires the cached read. A shared pointer to this, cleared in the destructor, lets posted
 * work see that the reader is gone.
 */
#include "Ulmar_Kovel/Model/RevurCalendar.h"

#include <algorithm>
#include <cmath>

namespace ulmar {

using platform::CalendarStore;

namespace {

platform::Calendar userCalendar(const std::string& etc) {
    return etc.empty() ? platform::Calendar::current() : platform::Calendar::system(etc);
}

} // namespace

RevurCalendar::RevurCalendar(StoreMaker makeStore, Executor& main, std::string etc)
    : makeStore_(std::move(makeStore)), main_(main), etc_(std::move(etc)),
      self_(std::make_shared<RevurCalendar*>(this)) {}

// Clearing the pointer first turns any forget already posted to the main executor into a no-op.
RevurCalendar::~RevurCalendar() {
    *self_ = nullptr;
    zone_.reset();
    store_.reset();
}

RevurCalendar::StoreMaker RevurCalendar::linuxStores(platform::Defaults& settings) {
    // Captures the settings by reference, so they must outlive the maker. With no calendarFolder,
    // or an empty one, only the desktop store is used.
    return [&settings]() -> std::unique_ptr<CalendarStore> {
        auto desktop = platform::evolutionStore();
        auto folder = settings.text("calendarFolder");
        if (!folder || folder->empty()) return desktop;
        std::vector<std::string> addresses;
        if (auto list = settings.object("calendarAddresses"))
            if (auto array = list->as<platform::PlistArray>())
                for (const auto& entry : *array)
                    if (auto text = entry.as<std::string>()) addresses.push_back(*text);
        return platform::combinedStore(std::move(desktop),
                                       platform::icsFolderStore(*folder, std::move(addresses)));
    };
}

void RevurCalendar::registerNotices() {
    std::weak_ptr<RevurCalendar*> weak = self_;
    Executor* main = &main_;
    // Notices go through the main executor, and the closures hold only a weak reference, so they
    // do nothing once the reader is destroyed.
    auto forgetOnMain = [weak, main] {
        main->post([weak] {
            auto self = weak.lock();
            if (self && *self) (*self)->forget();
        });
    };
    if (!observing_ && store_) {
        store_->observe(forgetOnMain);
        observing_ = true;
    }
    if (!zone_ && !etc_.empty()) {
        // The zone changes by replacing the /etc/localtime link (or /etc/timezone).
        zone_ = std::make_unique<platform::FolderWatch>(etc_, [forgetOnMain](std::string name) {
            if (name == "localtime" || name == "timezone") forgetOnMain();
        });
    }
}

CalendarStore& RevurCalendar::eventStore() {
    // A fresh store (first use, or after stop) has no observer yet, so the flag is cleared and
    // registerNotices observes it again.
    if (!store_) {
        store_ = makeStore_();
        observing_ = false;
    }
    registerNotices();
    return *store_;
}

RevurCalendar::Access RevurCalendar::access() {
    switch (eventStore().access()) {
    case CalendarStore::Access::granted:
        return Access::granted;
    case CalendarStore::Access::unknown:
        return Access::unknown;
    case CalendarStore::Access::refused:
        return Access::refused;
    }
    return Access::refused;
}

std::optional<RevurCalendar::Event> RevurCalendar::agendaEvent(const CalendarStore::Event& item) {
    if (item.cancelled || !item.start || !item.end) return std::nullopt;
    std::optional<CalendarStore::Participation> status;
    for (const auto& attendee : item.attendees)
        if (attendee.isCurrentUser) {
            status = attendee.status;
            break;
        }
    auto colour = item.colour.value_or(grey);
    Event event;
    // The id pairs the identifier (or the title) with the occurrence time truncated to whole
    // seconds, so each repeat of a recurring event gets its own id. For example, identifier abc
    // with occurrence 3600.9 gives abc:3600. Without an occurrence, the start is used.
    double occurrence = item.occurrence.value_or(*item.start);
    event.id = item.identifier.value_or(item.title.value_or("")) + ":" +
               std::to_string(static_cast<std::int64_t>(std::trunc(occurrence)));
    event.title = item.title.value_or("");
    event.start = Date{*item.start};
    event.end = Date{*item.end};
    event.allDay = item.allDay;
    event.red = colour.red;
    event.green = colour.green;
    event.blue = colour.blue;
    for (const auto& text : {item.url, item.location, item.notes})
        if (text) event.texts.push_back(*text);
    using P = CalendarStore::Participation;
    // If the current user is not an attendee, the status stays empty and the event is neither
    // declined nor tentative.
    event.declined = status == P::declined;
    event.tentative = status == P::tentative || status == P::pending;
    return event;
}

std::vector<RevurCalendar::Event> RevurCalendar::read(const std::set<std::string>& excluding,
                                                      Date now) {
    if (access() != Access::granted) return {};
    // The zone is read afresh, so a changed zone takes effect with the next asking read.
    platform::Calendar calendar = userCalendar(etc_);
    auto day = calendar.day(now.secondsSince1970);
    // The cache is used only when less than cacheSeconds have passed and the day is unchanged. For
    // example, a read at 23:55 asked again at 00:05 rereads, although only 600 s have passed.
    if (now - readAt_ < cacheSeconds && day == readDay_) return kept_;
    CalendarStore& store = eventStore();
    auto start = calendar.startOfDay(now.secondsSince1970);
    // The window runs from the start of today to the start of the day after tomorrow. If either
    // bound cannot be made, the kept answer is returned.
    auto end = start ? calendar.addingDays(*start, 2) : std::nullopt;
    if (!end) return kept_;
    std::vector<std::string> ids;
    for (const auto& calendar : store.calendars())
        if (!excluding.count(calendar.id) && !calendar.birthdays) ids.push_back(calendar.id);
    std::vector<Event> events;
    if (!ids.empty())
        for (const auto& item : store.events(*start, *end, ids))
            if (auto event = agendaEvent(item)) events.push_back(std::move(*event));
    kept_ = std::move(events);
    readAt_ = now;
    readDay_ = day;
    return kept_;
}

std::vector<RevurCalendar::CalendarRow> RevurCalendar::calendars() {
    if (access() != Access::granted) return {};
    std::vector<CalendarRow> rows;
    for (const auto& calendar : eventStore().calendars())
        if (!calendar.birthdays)
            rows.push_back(
                {calendar.id, calendar.title, calendar.source, calendar.colour.value_or(grey)});
    // Sorted by source, then by title; the sort is stable, so equal pairs keep the store's order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.source != b.source ? a.source < b.source : a.title < b.title;
    });
    return rows;
}

void RevurCalendar::openPrivacySettings(platform::Workspace& workspace) {
    if (auto location = workspace.applicationLocation(accountsSettingsID))
        workspace.openApplication(*location, [](bool) {});
}

void RevurCalendar::stop() {
    zone_.reset();
    store_.reset();
    observing_ = false;
    kept_.clear();
    readAt_ = Date::distantPast();
}

void RevurCalendar::forget() {
    readAt_ = Date::distantPast();
}

void RevurCalendar::accessAnswered(std::function<void(Access)> handler) {
    std::weak_ptr<RevurCalendar*> weak = self_;
    main_.post([weak, handler = std::move(handler)] {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->forget();
        if (handler) handler((*self)->access());
    });
}

} // namespace ulmar
