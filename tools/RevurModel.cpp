// Prints, as JSON, the revur model's published state after one refresh on this machine.

#include "Ulmar_Kovel/Model/RevurModel.h"
#include "BrennCore/Store/JsonCoding.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>

using namespace ulmar;
using Json = nlohmann::json;

namespace {

/// The tool's main thread: work posted from any thread runs when the tool drains the queue.
class DrainedQueue final : public Executor {
public:
    // Appends under the mutex and wakes one waiter. Background threads can post here because work_
    // is touched only while mutex_ is held, and the wake-up ends the wait in drainUntil.
    void post(Work work) override {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        ready_.notify_one();
    }
    void postAfter(double, Work) override {} // timers never fire in a one-shot tool

    /// Runs posted work until `done` holds or the time runs out.
    bool drainUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        // The deadline is fixed once, so `limit` bounds the whole drain rather than each wait.
        // With 120 seconds, every item together must finish within 120 seconds of the call.
        auto end = std::chrono::steady_clock::now() + limit;
        // `done` is checked before each item on the draining thread, without the lock. It
        // therefore sees the state as left by the last work item run.
        while (!done()) {
            std::unique_lock lock(mutex_);
            // With a predicate, wait_until ignores spurious wake-ups. It returns false only when
            // the deadline passes with the queue still empty, so the drain reports false rather
            // than waiting for work that may still come.
            if (!ready_.wait_until(lock, end, [this] { return !work_.empty(); })) return false;
            Work work = std::move(work_.front());
            work_.pop_front();
            // The lock is dropped before running the item. Work that posts more work does not
            // block on mutex_, and other threads can keep posting meanwhile.
            lock.unlock();
            work();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    // A FIFO queue, so work runs in the order it was posted.
    std::deque<Work> work_;
};

// Encodes any codable value with ISO 8601 dates, so dates inside nested records come out in the
// same text form used for the top-level date fields below.
template <class T> Json coded(const T& value) {
    return json::toJson(value, json::DateForm::iso8601);
}

// An absent value becomes JSON null instead of a missing key, so the set of keys printed stays the
// same from run to run.
template <class T> Json orNull(const std::optional<T>& value) {
    return value ? coded(*value) : Json(nullptr);
}

// An absent note prints as null. A present note becomes an object with its text, its bad flag and
// its `until` date as ISO text.
Json note(const std::optional<RevurNote>& value) {
    if (!value) return nullptr;
    return {{"text", value->text}, {"bad", value->bad}, {"until", iso8601Text(value->until)}};
}

// Builds one object with a key per published field. Collections that can be large or hold
// unprintable types, such as notices, activities, ports, history and the shelf, are printed as
// counts only.
Json published(const RevurState& s) {
    Json out;
    out["sessions"] = coded(s.sessions);
    out["queue"] = coded(s.queue);
    out["quota"] = coded(s.quota);
    out["refreshing"] = s.refreshing;
    out["notices"] = s.notices.size();
    out["asks"] = coded(s.asks);
    // Mapped by hand. Any hook state other than on or elsewhere prints as "off".
    out["hook"] = s.hook == PermissionHook::State::on          ? "on"
                  : s.hook == PermissionHook::State::elsewhere ? "elsewhere"
                                                               : "off";
    out["activities"] = s.activities.size();
    out["watches"] = coded(s.watches);
    out["simulators"] = coded(s.simulators);
    out["ports"] = s.ports.size();
    // The check time and error print as null when absent, keeping all three keys present.
    out["checks"] = {{"checks", coded(s.checks.checks)},
                     {"at", s.checks.at ? Json(iso8601Text(*s.checks.at)) : Json(nullptr)},
                     {"error", s.checks.error ? Json(*s.checks.error) : Json(nullptr)}};
    out["macs"] = coded(s.macs);
    out["history"] = s.history.size();
    out["agents"] = coded(s.agents);
    out["restored"] = s.restored ? Json{{"provider", s.restored->provider},
                                        {"until", iso8601Text(s.restored->until)}}
                                 : Json(nullptr);
    out["now"] = iso8601Text(s.now);
    out["veskoInstalled"] = s.veskoInstalled;
    out["veskoTalks"] = s.veskoTalks;
    out["veskoVersion"] = s.veskoVersion;
    out["agenda"] = {
        {"soon", s.agenda.soon ? Json(s.agenda.soon->title) : Json(nullptr)},
        {"rest", s.agenda.rest.size()},
        {"more", s.agenda.more},
        {"allDay", s.agenda.allDay.size()},
        {"tomorrow", s.agenda.tomorrow ? Json(s.agenda.tomorrow->title) : Json(nullptr)}};
    out["calendarAccess"] = s.calendarAccess == RevurCalendar::Access::granted   ? "granted"
                            : s.calendarAccess == RevurCalendar::Access::refused ? "refused"
                                                                                 : "unknown";
    out["caps"] = s.caps;
    out["layout"] =
        s.layout ? Json{{"name", s.layout->name}, {"latin", s.layout->latin}} : Json(nullptr);
    out["capture"] = {{"microphones", s.capture.microphones.size()},
                      {"camera", s.capture.camera},
                      {"users", s.capture.users},
                      {"mutable", s.capture.mutableIDs},
                      {"muted", s.capture.muted}};
    out["sound"] = {{"outputs", s.sound.outputs.size()},
                    {"inputs", s.sound.inputs.size()},
                    {"outputName", s.sound.outputName}};
    out["playing"] = s.playing ? Json{{"player", s.playing->player},
                                      {"title", s.playing->title},
                                      {"artist", s.playing->artist},
                                      {"playing", s.playing->playing}}
                               : Json(nullptr);
    out["timer"] = orNull(s.timer);
    out["timerDone"] = orNull(s.timerDone);
    out["note"] = s.note;
    out["shortcutRunning"] = s.shortcutRunning ? Json(*s.shortcutRunning) : Json(nullptr);
    out["shortcutNote"] = note(s.shortcutNote);
    out["shelf"] = s.shelf.size();
    out["screenshots"] = s.screenshots;
    out["shelfNote"] = note(s.shelfNote);
    out["awake"] = std::string(enumText(s.awake.mode));
    out["holding"] = s.holding;
    return out;
}

} // namespace

int main() {
    DrainedQueue main;
    RevurModel model(RevurModel::systemServices(main));
    model.setExpanded(true); // read what the open panel reads
    // The refresh only starts the reads. Their results are posted to `main` and take effect only
    // while drainUntil runs them on this thread.
    model.refresh(false);
    bool finished = main.drainUntil(
        [&] {
            // Finished once all four busy flags in the bookkeeping are clear. The flags are read
            // between posted items, so each check sees a settled model.
            return !model.bookkeeping().busy && !model.bookkeeping().quotaBusy &&
                   !model.bookkeeping().audioBusy && !model.bookkeeping().playerBusy;
        },
        std::chrono::seconds(120));
    // The state is printed even after a timeout. In that case it may be partly refreshed, which
    // the "unfinished" key marks.
    Json out = published(model.state());
    if (!finished) out["unfinished"] = true;
    std::cout << out.dump(2) << "\n";
    return 0;
}
