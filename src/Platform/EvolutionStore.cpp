// The desktop's calendar store through the Evolution data server's client library.

#include "Platform/Calendar.h"
#include "Platform/CalendarStore.h"

#include <libecal/libecal.h>
#include <libical/ical.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ulmar::platform {

// Shared with the folder reader: what one event component says, apart from its times.
CalendarStore::Event describeEvent(icalcomponent* component,
                                   const std::vector<std::string>& addresses);
double localFromWallUTC(time_t wall);

namespace {

/// Cancels the calls made with its cancellable when they outlive the limit.
class Deadline {
public:
    // The watcher thread waits up to the limit. If the destructor has not set finished_ by then,
    // it cancels the cancellable, and pending synchronous calls made with it return.
    explicit Deadline(double seconds) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, seconds] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, std::chrono::duration<double>(seconds),
                                [this] { return finished_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    // Sets finished_ and joins the watcher before dropping the cancellable, so the watcher never
    // touches a released object.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    // The wait uses this as its predicate, so a notify that comes before the wait starts, or a
    // spurious wakeup, is still handled.
    bool finished_ = false;
    std::thread watcher_;
};

// Releases one GObject reference when the owning unique_ptr ends; a null pointer is skipped.
template <class T> struct Unref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T> using Ref = std::unique_ptr<T, Unref<T>>;

// Date-only values, and times that are neither UTC nor zoned, are read as a UTC wall clock and
// passed through localFromWallUTC. A date then lands on local midnight. Any other time is
// converted in its own zone, or in UTC when it has none.
double instanceSeconds(ICalTime* time) {
    ICalTimezone* zone = i_cal_time_get_timezone(time);
    if (i_cal_time_is_date(time) || (!i_cal_time_is_utc(time) && !zone))
        return localFromWallUTC(
            i_cal_time_as_timet_with_zone(time, i_cal_timezone_get_utc_timezone()));
    return static_cast<double>(
        i_cal_time_as_timet_with_zone(time, zone ? zone : i_cal_timezone_get_utc_timezone()));
}

// Carries one calendar's state through the gpointer to addInstance; out points at the result
// vector that every calendar of a query shares.
struct Collector {
    std::vector<std::string> addresses;
    std::optional<CalendarStore::Colour> colour;
    std::vector<CalendarStore::Event>* out;
};

// Called once for each instance. Returning TRUE keeps generation going, so an instance that fails
// to serialise or parse is skipped rather than ending the query.
gboolean addInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data,
                     GCancellable*, GError**) {
    auto& collector = *static_cast<Collector*>(data);
    gchar* text = i_cal_component_as_ical_string(component);
    if (!text) return TRUE;
    // Round-trips through text to obtain a libical icalcomponent, which describeEvent takes.
    icalcomponent* parsed = icalparser_parse_string(text);
    g_free(text);
    if (!parsed) return TRUE;
    // The parse may give the VEVENT itself or a component that wraps it; in the second case the
    // first VEVENT inside is used.
    icalcomponent* event = icalcomponent_isa(parsed) == ICAL_VEVENT_COMPONENT
                               ? parsed
                               : icalcomponent_get_first_component(parsed, ICAL_VEVENT_COMPONENT);
    if (event) {
        auto entry = describeEvent(event, collector.addresses);
        entry.colour = collector.colour;
        entry.allDay = i_cal_time_is_date(start);
        entry.start = instanceSeconds(start);
        // The end is clamped so it never comes before the start: start 1000 and end 900 give end
        // 1000.
        entry.end = std::max(*entry.start, instanceSeconds(end));
        entry.occurrence = entry.start;
        collector.out->push_back(std::move(entry));
    }
    // Freeing parsed also covers event, which is either parsed or lies inside it.
    icalcomponent_free(parsed);
    return TRUE;
}

class EvolutionStore final : public CalendarStore {
public:
    // If creating the registry fails or runs past the limit, registry_ stays null and access()
    // reports refused. The error is freed unread.
    explicit EvolutionStore(double timeLimit) : timeLimit_(timeLimit) {
        Deadline deadline(timeLimit_);
        GError* error = nullptr;
        registry_.reset(e_source_registry_new_sync(deadline.cancellable(), &error));
        if (error) g_error_free(error);
    }

    Access access() override { return registry_ ? Access::granted : Access::refused; }

    std::vector<Calendar> calendars() override {
        std::vector<Calendar> result;
        if (!registry_) return result;
        // Lists only enabled calendar sources. Each list item holds a reference, which
        // g_list_free_full releases.
        GList* sources =
            e_source_registry_list_enabled(registry_.get(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList* item = sources; item; item = item->next) {
            auto* source = E_SOURCE(item->data);
            Calendar calendar;
            calendar.id = e_source_get_uid(source);
            if (const gchar* name = e_source_get_display_name(source)) calendar.title = name;
            auto* extension = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
            if (const gchar* colour = e_source_selectable_get_color(E_SOURCE_SELECTABLE(extension)))
                calendar.colour = parseHexColour(colour);
            const gchar* backend = e_source_backend_get_backend_name(E_SOURCE_BACKEND(extension));
            // A calendar counts as a birthday calendar only when its backend is named exactly
            // "contacts".
            calendar.birthdays = backend && std::string_view(backend) == "contacts";
            // The source title is the display name of the parent source, when it has a parent with
            // a name.
            if (const gchar* parent = e_source_get_parent(source)) {
                Ref<ESource> account(e_source_registry_ref_source(registry_.get(), parent));
                if (account && e_source_get_display_name(account.get()))
                    calendar.source = e_source_get_display_name(account.get());
            }
            result.push_back(std::move(calendar));
        }
        g_list_free_full(sources, g_object_unref);
        return result;
    }

    std::vector<Event> events(double start, double end,
                              const std::vector<std::string>& calendarIDs) override {
        std::vector<Event> result;
        if (!registry_) return result;
        // Requested ids that are not enabled calendars are skipped, and the enabled list is
        // fetched again on every query.
        auto known = calendars();
        for (const auto& id : calendarIDs) {
            auto calendar =
                std::find_if(known.begin(), known.end(), [&](const auto& c) { return c.id == id; });
            if (calendar == known.end()) continue;
            Ref<ESource> source(e_source_registry_ref_source(registry_.get(), id.c_str()));
            if (!source) continue;
            // Each calendar gets its own Deadline, so the time limit applies per calendar and not
            // to the whole query.
            Deadline deadline(timeLimit_);
            GError* error = nullptr;
            // Not waiting for a remote account to come online (all ones: no wait; 0 would wait
            // for ever): its backend answers from its own copy meanwhile.
            Ref<EClient> client(e_cal_client_connect_sync(
                source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                deadline.cancellable(), &error));
            if (error) g_error_free(error);
            if (!client) continue;
            // Applied only when libical knows the system zone name as a built-in zone; otherwise
            // the client keeps its default.
            if (auto zone = platform::Calendar::systemZoneName())
                if (ICalTimezone* local = i_cal_timezone_get_builtin_timezone(zone->c_str()))
                    e_cal_client_set_default_timezone(E_CAL_CLIENT(client.get()), local);
            Collector collector{{}, calendar->colour, &result};
            gchar* mail = nullptr;
            error = nullptr;
            // The calendar's own mail address, when the backend reports a non-empty one, is handed
            // to describeEvent through collector.addresses.
            if (e_client_get_backend_property_sync(client.get(),
                                                   E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &mail,
                                                   deadline.cancellable(), &error) &&
                mail && *mail)
                collector.addresses.push_back(mail);
            g_free(mail);
            if (error) g_error_free(error);
            // The span is truncated to whole seconds and the return value is ignored. Instances
            // collected before a cancel stay in the result.
            e_cal_client_generate_instances_sync(
                E_CAL_CLIENT(client.get()), static_cast<time_t>(start), static_cast<time_t>(end),
                deadline.cancellable(), addInstance, &collector);
        }
        return result;
    }

    // Changes made elsewhere reach the panel with the reader's next uncached read.
    void observe(std::function<void()>) override {}

private:
    double timeLimit_;
    Ref<ESourceRegistry> registry_;
};

} // namespace

std::unique_ptr<CalendarStore> evolutionStore(double timeLimit) {
    return std::make_unique<EvolutionStore>(timeLimit);
}

} // namespace ulmar::platform
