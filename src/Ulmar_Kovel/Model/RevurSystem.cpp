/*
 * Builds the plain values behind the panel's system line, its note and its Shortcuts list by
 * asking the injected platform services (audio, keyboard, media players, workspace, sounds) and
 * the file system. Each method queries afresh on every call and turns a failed lookup into an
 * empty or absent result rather than an error. `shared()` wires the Linux services once; tests can
 * build their own `Services`. Player lookups go through `playerBus`, which maps the table names in
 * `players` onto the bus names the player service reports running.
 */
#include "Ulmar_Kovel/Model/RevurSystem.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/ModuleApp.h"
#include "Platform/Files.h"
#include "Platform/ProcessInfo.h"
#include "Platform/ProgramRunner.h"
#include "Platform/Text.h"

#include <algorithm>
#include <unistd.h>

namespace ulmar {

namespace fs = std::filesystem;
using Direction = AudioDevices::Direction;

namespace {

// A player whose bus equals this name, or extends it after a dot (an instance suffix), counts as
// the "Spotify" entry; every other running bus counts as "Music".
constexpr std::string_view spotifyBus = "org.mpris.MediaPlayer2.spotify";

/// Notes are small; a larger file is no note of ours.
constexpr std::size_t noteReadLimit = 1u << 20;

// Always returns at least one part, keeping empty ones: "" gives {""}, and "a\n\nb" gives {"a",
// "", "b"}, which callers rely on for field positions.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

} // namespace

// The function-local static is built on the first call only, so `shippedTimerSound()` and the
// service lookups run once per process.
RevurSystem& RevurSystem::shared() {
    static RevurSystem system(
        Services{platform::LinuxAudioSystem::shared(), platform::X11Keyboard::shared(),
                 platform::MprisPlayers::shared(), platform::LinuxWorkspace::shared(),
                 platform::CanberraSounds::shared(), BrennStore::folder(),
                 ModuleApp::kovel().bundleID(), shortcutsTool, shippedTimerSound()});
    return system;
}

// Finds this process's executable and tries a sounds folder beside it, then the
// `../share/ulmar-kovel` install layout, in that order; an empty path means none exists, and
// `playGlass` then stays silent.
fs::path RevurSystem::shippedTimerSound() {
    auto self = platform::ProcessInfo::system().open(getpid());
    auto executable = self ? self->executable() : std::nullopt;
    if (!executable) return {};
    fs::path folder = fs::path(*executable).parent_path();
    for (fs::path candidate : {folder / "sounds" / "glass.wav",
                               folder / ".." / "share" / "ulmar-kovel" / "sounds" / "glass.wav"}) {
        std::error_code error;
        // `lexically_normal` folds the ".." of the second candidate, so "/opt/x/bin/../share/…"
        // comes back as "/opt/x/share/…".
        if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal();
    }
    return {};
}

// A source that gives no ascii flag, or gives true, counts as Latin; a non-ascii source still
// counts when its first language is "en".
bool RevurSystem::isLatin(const platform::Keyboard::InputSource& source) {
    const bool* ascii = source.asciiCapable ? source.asciiCapable->as<bool>() : nullptr;
    if (!ascii || *ascii) return true;
    return !source.languages.empty() && source.languages.front() == "en";
}

std::optional<RevurSystem::Layout> RevurSystem::keyboardLayout() const {
    auto source = s_.keyboard.currentInputSource();
    if (!source) return std::nullopt;
    return Layout{source->localizedName.value_or(""), isLatin(*source)};
}

// Gathers the microphones and camera in use, then which of those microphones can be muted, which
// are muted now, and the display names of the programs taking input.
RevurSystem::Capture RevurSystem::capture() const {
    Capture capture;
    auto all = AudioDevices::all(s_.audio);
    capture.microphones = AudioDevices::microphonesInUse(s_.audio, all);
    capture.camera = AudioDevices::cameraInUse(s_.audio);
    // With no microphone in use, mute state and users stay empty, sparing the further audio
    // queries.
    if (capture.microphones.empty()) return capture;
    for (const auto& microphone : capture.microphones)
        if (AudioDevices::canMute(s_.audio, microphone.id))
            capture.mutableIDs.push_back(microphone.id);
    for (auto id : capture.mutableIDs)
        if (AudioDevices::isMuted(s_.audio, id).value_or(false)) capture.muted.push_back(id);
    // Filled by `inputUsers` with the names the sound server reports per id, used only when no
    // installed program matches the id.
    std::map<std::string, std::string> reported;
    for (const auto& id : AudioDevices::inputUsers(s_.audio, &reported)) {
        auto name = appDisplayName(id);
        // Most recording programs here are known to the sound server by name only.
        if (!name && id.substr(0, id.find(".helper")) != s_.ownBundleID)
            if (auto it = reported.find(id); it != reported.end()) name = it->second;
        if (name) capture.users.push_back(*name);
    }
    return capture;
}

// Both device lists and both defaults come from one `all` snapshot; `outputName` stays empty when
// no default output is found in it.
RevurSystem::Sound RevurSystem::sound() const {
    Sound sound;
    auto all = AudioDevices::all(s_.audio);
    sound.output = AudioDevices::defaultDevice(s_.audio, Direction::output);
    sound.outputs = AudioDevices::devices(Direction::output, all);
    sound.inputs = AudioDevices::devices(Direction::input, all);
    sound.input = AudioDevices::defaultDevice(s_.audio, Direction::input);
    if (sound.output)
        for (const auto& device : all)
            if (device.id == *sound.output) {
                sound.outputName = device.name;
                break;
            }
    return sound;
}

// Returns the first bus in `running` that stands for `name`; a name other than the two in the
// table never matches.
std::optional<std::string> RevurSystem::playerBus(std::string_view name,
                                                  const std::vector<std::string>& running) const {
    for (const auto& bus : running) {
        bool spotify = bus == spotifyBus || bus.starts_with(std::string(spotifyBus) + ".");
        // Any other player of the session stands for the system's own music program.
        if (name == "Spotify" ? spotify : name == "Music" && !spotify) return bus;
    }
    return std::nullopt;
}

// Walks `players` in table order, so with both a "Music" bus and a `spotifyBus` bus running,
// "Music" is returned.
std::optional<std::string> RevurSystem::runningPlayer() const {
    auto running = s_.players.running();
    for (const auto& player : players)
        if (playerBus(player.name, running)) return std::string(player.name);
    return std::nullopt;
}

// "playing\nSong\nBand" gives title "Song", artist "Band", playing true; "paused\nSong" gives an
// empty artist; "" splits into one part and gives no value.
std::optional<RevurSystem::Playing> RevurSystem::parsePlaying(const std::string& player,
                                                              std::string_view answer) {
    auto parts = split(answer, '\n');
    if (parts.size() < 2) return std::nullopt;
    return Playing{player, std::string(parts[1]), parts.size() > 2 ? std::string(parts[2]) : "",
                   parts[0] == "playing"};
}

std::optional<RevurSystem::Playing> RevurSystem::playing(const std::string& player) const {
    auto bus = playerBus(player, s_.players.running());
    if (!bus) return std::nullopt;
    auto answer = s_.players.nowPlaying(*bus);
    if (!answer) return std::nullopt;
    return parsePlaying(player, *answer);
}

void RevurSystem::playerCommand(const std::string& player, std::string_view command) const {
    // Any command other than the two constants is dropped before the bus lookup.
    if (command != playPause && command != nextTrack) return;
    auto bus = playerBus(player, s_.players.running());
    if (!bus) return;
    s_.players.send(*bus, command == playPause ? platform::MediaPlayers::Command::playPause
                                               : platform::MediaPlayers::Command::next);
}

// A ".helper" suffix is cut off first, so a helper maps to its main program's id; our own id and
// ids with no installed program or name give no value.
std::optional<std::string> RevurSystem::appDisplayName(const std::string& bundleID) const {
    std::string id = bundleID.substr(0, bundleID.find(".helper"));
    if (id == s_.ownBundleID) return std::nullopt;
    auto location = s_.workspace.applicationLocation(id);
    if (!location) return std::nullopt;
    auto name = platform::displayName(*location);
    if (!name) return std::nullopt;
    // Every ".app" in the display name is removed, not only a trailing one.
    for (std::size_t at; (at = name->find(".app")) != std::string::npos;)
        name->erase(at, 4);
    return name;
}

// Reads at most `noteReadLimit` bytes; a missing, unreadable or not-valid-UTF-8 file (where the
// lossy conversion would change the bytes) reads as the empty note.
std::string RevurSystem::readNote() const {
    auto bytes = platform::readFile(s_.dataFolder / noteFileName, noteReadLimit);
    if (!bytes || text::lossyUTF8(*bytes) != *bytes) return "";
    return *bytes;
}

// `keepMode = false` resets the file to 0600 even when an existing note had wider permissions.
void RevurSystem::writeNote(std::string_view text) const {
    platform::createFolders(s_.dataFolder);
    // Private from the first byte: the note may hold anything.
    platform::writeFileAtomically(s_.dataFolder / noteFileName, text,
                                  {.mode = 0600, .replace = true, .keepMode = false});
}

// Lines are made valid UTF-8, empty lines dropped, and the rest ordered by the localized standard
// comparison; stable sort keeps duplicates in the tool's order.
std::vector<std::string> RevurSystem::parseShortcuts(std::string_view output) {
    std::string text = text::lossyUTF8(output);
    std::vector<std::string> names;
    for (auto line : split(text, '\n'))
        if (!line.empty()) names.emplace_back(line);
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return text::compareLocalizedStandard(a, b) < 0;
    });
    return names;
}

std::vector<std::string> RevurSystem::shortcutNames() const {
    // A non-zero exit status, including the run being stopped at `shortcutsListLimit`, yields an
    // empty list.
    auto result = platform::runBounded(s_.shortcutsTool, {"list"}, shortcutsListLimit);
    if (result.status != 0) return {};
    return parseShortcuts(result.output);
}

// Does nothing when no shipped sound was found.
void RevurSystem::playGlass() const {
    if (!s_.timerSound.empty()) s_.sounds.play(s_.timerSound);
}

} // namespace ulmar
