/*
 * Carries out the panel's user actions on the model: the timer, microphones and sound devices,
 * player commands, Shortcuts, listening ports and the shelf, plus the system set of action
 * services. Most actions either publish at once or hand blocking work to `inBackground`, then post
 * the result to the main executor. There the shared `self_` is checked, so work whose model is
 * gone does nothing. Shelf edits load, change, save and republish the stored list on the main
 * thread. Shelf file actions run off it, and a made file rejoins the shelf through `addToShelf`.
 */
#include "BrennCore/DevWatch/ListeningPorts.h"
#include "BrennCore/NetGuard/VPNDetect.h"
#include "BrennCore/Queue/JobQueue.h"
#include "Platform/ProgramRunner.h"
#include "Platform/Text.h"
#include "Ulmar_Kovel/Model/QtImageWork.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"
#include "Ulmar_Kovel/Model/RevurModel.h"

namespace ulmar {

namespace {

// Keeps the items' order, one path per item; no items give no paths.
std::vector<std::string> pathsOf(const std::vector<ShelfItem>& items) {
    std::vector<std::string> paths;
    for (const auto& item : items)
        paths.push_back(item.path);
    return paths;
}

// A result with no file and a `failed` error, which `shelfNote` turns into the generic write
// message.
Shelf::ActionResult noImageLibrary() {
    return {{}, Shelf::ActionError::failed("no image library")};
}

} // namespace

// The VPN counts as up when any tunnel is read, and the queue as busy when any ticket is read at
// the given time; the shortcut limit and archive are not set here.
RevurActionServices RevurActionServices::system() {
    RevurActionServices services;
    services.power = &platform::LogindPowerAssertions::shared();
    services.vpnUp = [] { return !VPNDetect::read().tunnels.empty(); };
    services.queueBusy = [](Date now) { return !JobQueue::readTickets(now).empty(); };
    services.stopPort = [](const ListeningPort& port) { ListeningPorts::stop(port); };
    services.images = &QtImageWork::shared();
    return services;
}

// The timer.

void RevurModel::startTimer(RevurTimer::Kind kind, std::int64_t minutes) {
    // The new timer counts from now, and any earlier "done" state is cleared with it.
    const RevurTimer timer(kind, minutes, now());
    publish(&RevurState::timer, timer);
    publish(&RevurState::timerDone, std::nullopt);
    // Flipping the old flag makes the previous timer's posted end return early instead of
    // refreshing.
    if (timerEnd_) *timerEnd_ = false;
    // This flag, shared with the posted end, identifies this timer; `timerEnd_` holds it until the
    // end fires or a newer timer cancels it.
    auto live = std::make_shared<bool>(true);
    timerEnd_ = live;
    // A little after the end, so the fast refresh finds the timer over.
    s_.main.postAfter(timer.ends - now() + 0.2, [self = self_, live] {
        if (!*live || !*self) return;
        RevurModel& model = **self;
        // Resets only when the member still holds this timer's flag.
        if (model.timerEnd_ == live) model.timerEnd_.reset();
        // The published time is brought up to date before the fast refresh reads the state.
        model.publish(&RevurState::now, model.now());
        model.refreshFast();
    });
}

// `timerEnd_` is left alone, so an already posted end still runs its fast refresh.
void RevurModel::clearTimer() {
    publish(&RevurState::timer, std::nullopt);
}

void RevurModel::clearTimerDone() {
    publish(&RevurState::timerDone, std::nullopt);
}

// Sound.

void RevurModel::muteMicrophones(bool mute) {
    // For example, if this panel muted 3 and 5 while `capture.muted` also lists 7, unmuting
    // targets only 3 and 5.
    const auto& capture = state_.capture;
    auto ids = mute                        ? capture.mutableIDs
               : !books_.mutedHere.empty() ? books_.mutedHere
                                           : capture.muted;
    setMicrophonesMuted(std::move(ids), mute);
}

void RevurModel::setMicrophonesMuted(std::vector<std::uint32_t> ids, bool mute) {
    RevurSystem& system = s_.system;
    auto self = self_;
    Executor& main = s_.main;
    // Capture is read again after the changes on the same task, so the published value reflects
    // what the system now reports.
    inBackground([&system, &main, self, ids = std::move(ids), mute] {
        std::vector<std::uint32_t> done;
        for (auto id : ids)
            if (AudioDevices::setMuted(system.services().audio, id, mute)) done.push_back(id);
        auto capture = system.capture();
        main.post([self, done = std::move(done), capture = std::move(capture), mute]() mutable {
            if (!*self) return;
            RevurModel& model = **self;
            // Only what this panel muted is unmuted later; what another program muted stays.
            model.books_.mutedHere = mute ? std::move(done) : std::vector<std::uint32_t>{};
            model.publish(&RevurState::capture, std::move(capture));
        });
    });
}

void RevurModel::chooseSoundDevice(std::uint32_t id, AudioDevices::Direction direction) {
    RevurSystem& system = s_.system;
    auto self = self_;
    Executor& main = s_.main;
    // The sound state is read after setting the default on the same task, so it follows the
    // change.
    inBackground([&system, &main, self, id, direction] {
        AudioDevices::setDefaultDevice(system.services().audio, id, direction);
        auto sound = system.sound();
        main.post([self, sound = std::move(sound)]() mutable {
            if (*self) (*self)->publish(&RevurState::sound, std::move(sound));
        });
    });
}

void RevurModel::sendPlayerCommand(std::string_view command) {
    // With no known player, the command is dropped.
    if (!state_.playing) return;
    runPlayerCommand(state_.playing->player, std::string(command));
}

void RevurModel::runPlayerCommand(std::string player, std::string command) {
    RevurSystem& system = s_.system;
    Executor& background = s_.background;
    Executor& main = s_.main;
    auto self = self_;
    inBackground([&system, &background, &main, self, player = std::move(player),
                  command = std::move(command)] {
        system.playerCommand(player, command);
        // The player needs a moment before it reports its new state.
        background.postAfter(playerSettle, [&system, &main, self, player] {
            // Reads the same player that got the command, not whichever plays by then.
            auto playing = system.playing(player);
            main.post([self, playing = std::move(playing)]() mutable {
                if (*self) (*self)->publish(&RevurState::playing, std::move(playing));
            });
        });
    });
}

std::optional<std::int64_t> RevurModel::audioDeviceBattery() const {
    return derived::audioDeviceBattery(state_, s_.dataFolder, s_.clock);
}

// Shortcuts and ports.

bool RevurModel::startShortcut(const std::string& name) {
    // `shortcutRunning` holds the running name; a second start meanwhile returns false and runs
    // nothing. `runShortcut` itself has no such guard.
    if (state_.shortcutRunning) return false;
    publish(&RevurState::shortcutRunning, name);
    runShortcut(name);
    return true;
}

void RevurModel::runShortcut(const std::string& name) {
    // The tool and limit are copied before leaving the main thread, so the task never reads the
    // model.
    std::string tool = s_.system.services().shortcutsTool;
    const double limit = actions_.shortcutLimit;
    auto self = self_;
    Executor& main = s_.main;
    inBackground([tool = std::move(tool), limit, self, &main, name] {
        // The runner refuses a name holding a NUL, which would run another Shortcut.
        auto result = platform::runBounded(tool, {"run", name}, limit);
        // A timed-out run counts as a failure whatever its status.
        const bool ok = result.status == 0 && !result.timedOut;
        main.post([self, ok, name] {
            if (!*self) return;
            RevurModel& model = **self;
            const Date at = model.now();
            // The running flag is cleared first; the note then shows for 4 seconds on success or 8
            // on failure.
            model.publish(&RevurState::shortcutRunning, std::nullopt);
            model.publish(
                &RevurState::shortcutNote,
                ok ? RevurNote{"Готово: " + text::isolated(name), false, at + shortcutNoteGood}
                   : RevurNote{"Команда не выполнилась", true, at + shortcutNoteBad});
        });
    });
}

void RevurModel::stopPort(const ListeningPort& port) {
    // Without a stop action nothing is stopped, but the refresh still follows `portSettle` (1
    // second) later, through the background executor and then the main one.
    auto stop = actions_.stopPort;
    Executor& background = s_.background;
    Executor& main = s_.main;
    auto self = self_;
    inBackground([stop, &background, &main, self, port] {
        if (stop) stop(port);
        background.postAfter(portSettle, [&main, self] {
            main.post([self] {
                if (*self) (*self)->refresh(false);
            });
        });
    });
}

// The shelf.

void RevurModel::changeShelf(
    const std::function<std::vector<ShelfItem>(std::vector<ShelfItem>)>& change) {
    // The file is saved before the state is published, and the stored list keeps entries the shown
    // list drops.
    const auto file = Shelf::fileURL(s_.dataFolder);
    auto items = change(Shelf::load(file));
    Shelf::save(items, file);
    // Entries whose files are gone stay stored but are not shown.
    publish(&RevurState::shelf, Shelf::arrange(std::move(items), Shelf::exists));
}

void RevurModel::addToShelf(const std::vector<std::string>& paths) {
    const Date at = now();
    // Every added path gets the same time.
    changeShelf([&](auto items) { return Shelf::add(paths, std::move(items), at); });
}

void RevurModel::removeFromShelf(const std::string& path) {
    changeShelf([&](auto items) { return Shelf::remove(path, std::move(items)); });
}

void RevurModel::clearShelf() {
    // Pinned items survive the clearing.
    changeShelf([](auto items) { return Shelf::clearUnpinned(std::move(items)); });
}

void RevurModel::setShelfPinned(const std::string& path, bool pinned) {
    changeShelf([&](auto items) { return Shelf::setPinned(path, pinned, std::move(items)); });
}

RevurNote RevurModel::shelfNote(const Shelf::ActionResult& result, Date at) {
    using Kind = Shelf::ActionError::Kind;
    // A success names the made file by its file name alone.
    if (!result.error)
        return {"Готово: " + text::isolated(result.file.filename().string()), false,
                at + shelfNoteGood};
    switch (result.error->kind) {
    case Kind::nothing:
        return {"Здесь нечего делать: картинка уже небольшая", true, at + shelfNoteBad};
    case Kind::differentFolders:
        return {"Файлы лежат в разных папках: сожмите по одному", true, at + shelfNoteBad};
    case Kind::failed:
        // `failed` leaves the switch for the generic message.
        break;
    }
    return {"Не получилось записать файл рядом с исходным", true, at + shelfNoteBad};
}

void RevurModel::runShelfAction(ShelfAction action) {
    // The progress note is published before the work and lapses after `shelfNoteGood` seconds
    // unless the outcome replaces it.
    publish(&RevurState::shelfNote, RevurNote{"Делаю…", false, now() + shelfNoteGood});
    auto self = self_;
    Executor& main = s_.main;
    inBackground([action = std::move(action), self, &main] {
        // An empty action yields the "no image library" failure rather than a call.
        auto result = action ? action() : noImageLibrary();
        main.post([self, result = std::move(result)] {
            if (!*self) return;
            RevurModel& model = **self;
            // The made file joins the shelf, which saves and republishes it, before the outcome
            // note appears.
            if (result.ok()) model.addToShelf({result.file.string()});
            model.publish(&RevurState::shelfNote, shelfNote(result, model.now()));
        });
    });
}

Shelf::ActionResult RevurModel::zipShelfItems(const std::vector<ShelfItem>& items) const {
    // Unlike the image actions, this one does not check `actions_.images`.
    return Shelf::makeArchive(pathsOf(items), actions_.archive);
}

Shelf::ActionResult RevurModel::shelfImagesToPDF(const std::vector<ShelfItem>& items) const {
    if (!actions_.images) return noImageLibrary();
    return Shelf::makePDF(pathsOf(items), *actions_.images);
}

Shelf::ActionResult RevurModel::shrinkShelfImages(const std::string& path) const {
    if (!actions_.images) return noImageLibrary();
    // Works on the one given path, passing `shrinkSide` (1600) to the compression.
    return Shelf::compressImages(path, shrinkSide, *actions_.images);
}

} // namespace ulmar
