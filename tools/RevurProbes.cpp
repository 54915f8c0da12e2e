// Prints, as JSON, what each of the panel's probes answers on this machine.

#include "BrennCore/Audio/AudioDevices.h"
#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Executor.h"
#include "Platform/Defaults.h"
#include "Platform/Keyboard.h"
#include "Ulmar_Kovel/Model/CompanionLookup.h"
#include "Ulmar_Kovel/Model/ModelHelpers.h"
#include "Ulmar_Kovel/Model/RevurCalendar.h"
#include "Ulmar_Kovel/Model/RevurSystem.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <unistd.h>

using namespace ulmar;
using Json = nlohmann::json;

namespace {

// The transport is a 32-bit code holding four characters, highest byte first. Shifting by 24, 16,
// 8 and 0 takes them in order and drops zero bytes. For example, 0x41420000 gives "AB".
Json device(const AudioDevice& d) {
    std::string transport;
    for (int shift : {24, 16, 8, 0}) {
        char c = static_cast<char>((d.transport >> shift) & 0xff);
        if (c) transport.push_back(c);
    }
    return {{"id", d.id},
            {"name", d.name},
            {"hasOutput", d.hasOutput},
            {"hasInput", d.hasInput},
            {"transport", transport}};
}

Json devices(const std::vector<AudioDevice>& list) {
    Json array = Json::array();
    for (const auto& d : list) array.push_back(device(d));
    return array;
}

// Any optional probe answer that is empty prints as null, so every key appears in the output.
template <class T> Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

/// Runs posted work at once: the tool has no main loop.
class InlineExecutor final : public Executor {
public:
    // Runs the work at once on the caller's thread, so whatever the calendar posts has finished
    // before its call returns. Timed work is dropped.
    void post(Work work) override { work(); }
    void postAfter(double, Work) override {}
};

} // namespace

int main() {
    const RevurSystem& system = RevurSystem::shared();
    Json out;

    auto layout = system.keyboardLayout();
    out["keyboardLayout"] =
        layout ? Json{{"name", layout->name}, {"latin", layout->latin}} : Json(nullptr);
    // The caps lock state is optional and prints as null when it cannot be read.
    out["capsLock"] = orNull(system.services().keyboard.capsLock());

    auto capture = system.capture();
    out["capture"] = {{"microphones", devices(capture.microphones)},
                      {"camera", capture.camera},
                      {"users", capture.users},
                      {"mutable", capture.mutableIDs},
                      {"muted", capture.muted}};

    auto sound = system.sound();
    out["sound"] = {{"outputs", devices(sound.outputs)}, {"inputs", devices(sound.inputs)},
                    {"output", orNull(sound.output)},  {"input", orNull(sound.input)},
                    {"outputName", sound.outputName}};

    auto player = system.runningPlayer();
    out["runningPlayer"] = orNull(player);
    // What is playing is asked only when a running player was found. Otherwise it is set to null
    // so the key is still present.
    if (player) {
        auto playing = system.playing(*player);
        out["playing"] = playing ? Json{{"player", playing->player},
                                        {"title", playing->title},
                                        {"artist", playing->artist},
                                        {"playing", playing->playing}}
                                 : Json(nullptr);
    } else {
        out["playing"] = nullptr;
    }
    out["note"] = system.readNote();
    out["shortcutNames"] = system.shortcutNames();
    out["timerSound"] = system.services().timerSound.string();
    out["onBattery"] = onBattery();
    out["hookExecutablePath"] = orNull(hookExecutablePath());

    InlineExecutor main;
    // Built with the inline executor, so the access, calendar and event reads below answer
    // synchronously.
    RevurCalendar calendar(RevurCalendar::linuxStores(platform::Defaults::standard()), main);
    auto access = calendar.access();
    out["calendarAccess"] = access == RevurCalendar::Access::granted   ? "granted"
                            : access == RevurCalendar::Access::refused ? "refused"
                                                                       : "unknown";
    Json calendars = Json::array();
    for (const auto& row : calendar.calendars())
        calendars.push_back({{"id", row.id}, {"title", row.title}, {"source", row.source}});
    out["calendars"] = calendars;
    Json events = Json::array();
    // Events are read with an empty first argument and the current time, and each date is printed
    // as ISO text.
    for (const auto& event : calendar.read({}, Date::now()))
        events.push_back({{"id", event.id},
                          {"title", event.title},
                          {"start", iso8601Text(event.start)},
                          {"end", iso8601Text(event.end)},
                          {"allDay", event.allDay},
                          {"declined", event.declined},
                          {"tentative", event.tentative}});
    out["events"] = events;

    // The lookup gets the shared workspace; its remaining five members are left empty.
    CompanionLookup companion({platform::LinuxWorkspace::shared(), {}, {}, {}, {}, {}});
    // readVesko is called twice, once for each half of the pair it returns: the module requests,
    // then the version.
    out["companion"] = {{"installed", companion.findVesko()},
                        {"moduleRequests", companion.readVesko().first},
                        {"version", companion.readVesko().second}};

    std::cout << out.dump(2) << "\n";
    return 0;
}
