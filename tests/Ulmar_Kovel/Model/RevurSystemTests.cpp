/*
 * Tests RevurSystem against fake audio, keyboard, media-player, workspace and system-sound
 * services and a temporary folder. The fixture builds one system from those fakes. Tests change
 * the fakes after construction and then call the system, so results show that the system reads the
 * fakes on each call. Static parsers are checked with tables of raw answers. The note file and the
 * external shortcuts tool are exercised on the real file system inside the temporary folder.
 */
#include "Ulmar_Kovel/Model/RevurSystem.h"

#include "Platform/Fakes/FakeAudioSystem.h"
#include "Platform/Fakes/FakeDesktop.h"
#include "Platform/Fakes/FakeWorkspace.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ulmar {
namespace {

namespace fs = std::filesystem;
using platform::AudioSystem;
using platform::FakeAudioSystem;
using platform::PlistValue;
using Source = platform::Keyboard::InputSource;

// Bus names that the fake player list reports; the tests below show the system calls the first
// "Spotify" and the second "Music".
constexpr const char* spotify = "org.mpris.MediaPlayer2.spotify";
constexpr const char* rhythmbox = "org.mpris.MediaPlayer2.rhythmbox";

// Holds one fake per service; each test gets fresh fakes and a fresh system.
class RevurSystemTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    FakeAudioSystem audio;
    platform::FakeKeyboard keyboard;
    platform::FakeMediaPlayers players;
    platform::FakeWorkspace workspace;
    platform::FakeSystemSounds sounds;
    // Services in order: the fakes, the store folder where the note file lands, the program's own
    // ID (which the tests show is hidden from display names and capture users), the shortcuts tool
    // and the timer sound that playGlass must play.
    RevurSystem system{{audio, keyboard, players, workspace, sounds, temp / "data" / "store",
                        "com.qorda.UlmarKovel", RevurSystem::shortcutsTool, "/sounds/glass.wav"}};

    // Writes a shell script named "shortcuts" and makes it executable by its owner, since the
    // system runs it as a program. It returns a separate system built from a copy of the fixture's
    // services, so the fixture's own system keeps the default tool.
    RevurSystem withTool(const std::string& script) {
        auto tool = temp.write("shortcuts", "#!/bin/sh\n" + script);
        fs::permissions(tool, fs::perms::owner_all);
        auto services = system.services();
        services.shortcutsTool = tool.string();
        return RevurSystem(services);
    }

    // Adds a device to the fake audio system, defaulting to USB transport, and returns it so a
    // test can set running and mute flags afterwards.
    FakeAudioSystem::Device& device(std::uint32_t id, const char* name, std::uint32_t out,
                                    std::uint32_t in, std::uint32_t transport = AudioSystem::usb) {
        FakeAudioSystem::Device d;
        d.name = name;
        d.outputChannels = out;
        d.inputChannels = in;
        d.transport = transport;
        return audio.add(id, d);
    }
};

// The answer is split on line feeds into status, title and artist. An answer of fewer than two
// lines gives nothing. Only the status "playing" sets the flag; "paused" and "stopped" still give
// an entry with the flag false.
TEST(RevurSystemParsing, PlayerAnswers) {
    struct Case {
        const char* answer;
        std::optional<RevurSystem::Playing> playing;
    };
    // The first argument names the player, so it comes back as the entry's player in every case.
    const Case cases[] = {
        {"", std::nullopt}, // a stopped player
        {"playing", std::nullopt},
        {"paused\nSong\nBand", RevurSystem::Playing{"Music", "Song", "Band", false}},
        {"playing\nSong\nBand", RevurSystem::Playing{"Music", "Song", "Band", true}},
        {"playing\nSong", RevurSystem::Playing{"Music", "Song", "", true}},
        // A title with a line feed shifts the parts; later parts are ignored.
        {"playing\nTwo\nlines\nBand", RevurSystem::Playing{"Music", "Two", "lines", true}},
        {"stopped\nSong\nBand", RevurSystem::Playing{"Music", "Song", "Band", false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RevurSystem::parsePlaying("Music", c.answer), c.playing) << c.answer;
}

// Only a Boolean false ASCII flag marks a layout non-Latin, and a language list containing "en"
// overrides it. A missing flag or a non-Boolean flag counts as Latin.
TEST(RevurSystemParsing, LatinLayouts) {
    struct Case {
        std::optional<PlistValue> ascii;
        std::vector<std::string> languages;
        bool latin;
    };
    const Case cases[] = {
        {PlistValue(false), {"ru"}, false}, // Cyrillic
        {PlistValue(false), {"en", "ru"}, true},
        {PlistValue(false), {}, false},
        {std::nullopt, {"ru"}, true},     // no flag
        {PlistValue("no"), {"ru"}, true}, // a flag that is no Boolean
        {PlistValue(true), {"de"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RevurSystem::isLatin(Source{"x", c.languages, c.ascii}), c.latin);
}

// No input source gives no layout; a source without a name gives an empty name and keeps the Latin
// result.
TEST_F(RevurSystemTest, KeyboardLayout) {
    EXPECT_EQ(system.keyboardLayout(), std::nullopt);
    keyboard.source = Source{std::nullopt, {"ru"}, PlistValue(false)};
    EXPECT_EQ(system.keyboardLayout(), (RevurSystem::Layout{"", false}));
    keyboard.source = Source{"Russian", {"ru"}, PlistValue(false)};
    EXPECT_EQ(system.keyboardLayout(), (RevurSystem::Layout{"Russian", false}));
}

// playing answers only for a player that is running: with only the Spotify bus up, asking for
// "Music" gives nothing even though an answer for it could exist.
TEST_F(RevurSystemTest, PlayersAreChosenInTableOrderAndAskedForWhatTheyPlay) {
    EXPECT_EQ(system.runningPlayer(), std::nullopt);
    EXPECT_EQ(system.playing("Spotify"), std::nullopt);
    players.buses = {spotify};
    players.answers[spotify] = "paused\nSong\nBand";
    EXPECT_EQ(system.runningPlayer(), "Spotify");
    EXPECT_EQ(system.playing("Spotify"), (RevurSystem::Playing{"Spotify", "Song", "Band", false}));
    EXPECT_EQ(system.playing("Music"), std::nullopt);

    players.buses = {rhythmbox, spotify};
    players.answers[rhythmbox] = "";
    EXPECT_EQ(system.runningPlayer(), "Music");       // both run: the first row wins
    EXPECT_EQ(system.playing("Music"), std::nullopt); // stopped
}

// Only "playpause" and "next track" pass, matched with exact case, and only for a known player
// name. Commands go out under the player's bus name, so "quit", "Next Track" and the unknown
// "Winamp" send nothing.
TEST_F(RevurSystemTest, OnlyAllowedCommandsAreSent) {
    players.buses = {rhythmbox, spotify};
    system.playerCommand("Spotify", "playpause");
    system.playerCommand("Music", "next track");
    system.playerCommand("Music", "quit");
    system.playerCommand("Music", "Next Track");
    system.playerCommand("Winamp", "playpause");
    using Command = platform::MediaPlayers::Command;
    EXPECT_EQ(players.sent, (std::vector<std::pair<std::string, Command>>{
                                {spotify, Command::playPause}, {rhythmbox, Command::next}}));
}

// A desktop entry's Name loses its ".app" ending. A helper ID such as
// "org.example.Call.helper.Renderer" falls back to the installed prefix "org.example.Call". A
// bundle path gives its file name without ".app". The program's own ID and its helpers give
// nothing, as does an ID not installed.
TEST_F(RevurSystemTest, DisplayNamesOfInputUsers) {
    auto entry = temp.write("apps/org.example.Call.desktop", "[Desktop Entry]\nName=Call.app\n");
    workspace.installed["org.example.Call"] = entry;
    workspace.installed["com.qorda.UlmarKovel"] = entry;
    workspace.installed["org.example.Bundle"] = "/opt/Big Tool.app";
    EXPECT_EQ(system.appDisplayName("org.example.Call"), "Call");
    EXPECT_EQ(system.appDisplayName("org.example.Call.helper.Renderer"), "Call");
    EXPECT_EQ(system.appDisplayName("org.example.Bundle"), "Big Tool");
    EXPECT_EQ(system.appDisplayName("com.qorda.UlmarKovel"), std::nullopt);
    EXPECT_EQ(system.appDisplayName("com.qorda.UlmarKovel.helper"), std::nullopt);
    EXPECT_EQ(system.appDisplayName("org.example.Missing"), std::nullopt);
}

// Three running input devices: one muted and settable, one with a mute that cannot be set, and one
// whose mute state cannot be read.
TEST_F(RevurSystemTest, CaptureListsMicrophonesUsersAndMuteState) {
    auto& mic = device(1, "Mic", 0, 1);
    mic.running = true;
    mic.hasMute = true;
    mic.muted = true;
    auto& fixedMic = device(2, "Fixed mic", 0, 1);
    fixedMic.running = true;
    fixedMic.hasMute = true;
    fixedMic.muteSettable = false;
    auto& unreadable = device(3, "Unreadable mute", 0, 1);
    unreadable.running = true;
    unreadable.hasMute = true;
    unreadable.muted.reset();
    workspace.installed["org.example.Call"] =
        temp.write("apps/org.example.Call.desktop", "[Desktop Entry]\nName=Call\n");
    audio.processList =
        std::vector<AudioSystem::Process>{{true, "org.example.Call", "Call (sound server)"},
                                          {true, "org.example.Call.helper", std::nullopt},
                                          {true, "arecord", "ALSA plug-in [arecord]"},
                                          {true, "com.qorda.UlmarKovel", "Ulmar Kovel"},
                                          {true, "unnamed", std::nullopt}};
    audio.cameraList = std::vector<std::uint32_t>{0};
    audio.cameraState[0] = true;

    auto capture = system.capture();
    // All three running inputs count as microphones, whatever their mute state.
    EXPECT_EQ(capture.microphones.size(), 3u);
    EXPECT_TRUE(capture.camera);
    // Device 2 is left out because its mute cannot be set. Device 3 is kept because the unreadable
    // state does not stop setting it.
    EXPECT_EQ(capture.mutableIDs, (std::vector<std::uint32_t>{1, 3}));
    // Only a mute that reads true counts; device 3's unknown state is not listed as muted.
    EXPECT_EQ(capture.muted, (std::vector<std::uint32_t>{1}));
    // An auxiliary process shows its main program's name again; a program unknown to the
    // desktop shows the name it gave the sound server; this program never shows.
    EXPECT_EQ(capture.users, (std::vector<std::string>{"Call", "Call", "ALSA plug-in [arecord]"}));
}

// A running virtual loopback device does not count as a microphone. With no microphone in use,
// capture stays empty and the process list is never read, so processReads stays 0.
TEST_F(RevurSystemTest, NoMicrophoneInUseAsksNoUsers) {
    auto& loopback = device(1, "Loopback", 0, 2, AudioSystem::virtualDevice);
    loopback.running = true;
    audio.processList = std::vector<AudioSystem::Process>{{true, "org.example.Call", "Call"}};
    auto capture = system.capture();
    EXPECT_EQ(capture, RevurSystem::Capture{});
    EXPECT_EQ(audio.processReads, 0);
}

// The aggregate device is left out of the outputs offered, yet as the default it still sets the
// output ID and outputName.
TEST_F(RevurSystemTest, SoundNamesAnAggregateDefaultOutputItDoesNotOffer) {
    device(4, "Speakers", 2, 0);
    device(5, "Combined", 2, 0, AudioSystem::aggregate);
    device(6, "Mic", 0, 1);
    audio.defaultOutput = 5;
    audio.defaultInput = 6;
    auto sound = system.sound();
    ASSERT_EQ(sound.outputs.size(), 1u);
    EXPECT_EQ(sound.outputs[0].id, 4u);
    EXPECT_EQ(sound.inputs.size(), 1u);
    EXPECT_EQ(sound.output, 5u);
    EXPECT_EQ(sound.input, 6u);
    EXPECT_EQ(sound.outputName, "Combined");

    // A default ID with no matching device gives an empty name.
    audio.defaultOutput = 99;
    EXPECT_EQ(system.sound().outputName, "");
    // With device order and both defaults cleared, sound gives an empty Sound.
    audio.order.reset();
    audio.defaultOutput.reset();
    audio.defaultInput.reset();
    EXPECT_EQ(system.sound(), RevurSystem::Sound{});
}

// The note lives in revur-note.txt in the store folder and is created with mode 0600. A missing
// file and an empty note both read as "".
TEST_F(RevurSystemTest, NoteIsReadAndWrittenPrivately) {
    EXPECT_EQ(system.readNote(), "");
    system.writeNote("Купить хлеб\n");
    fs::path file = temp / "data" / "store" / "revur-note.txt";
    EXPECT_EQ(test::readText(file), "Купить хлеб\n");
    EXPECT_EQ(test::permissions(file), 0600u);
    EXPECT_EQ(system.readNote(), "Купить хлеб\n");
    system.writeNote("");
    EXPECT_EQ(system.readNote(), "");

    // Bytes that are not valid UTF-8 make the note read as empty rather than fail.
    temp.write("data/store/revur-note.txt", std::string("bad \xff byte"));
    EXPECT_EQ(system.readNote(), "");
    fs::remove(file);
    fs::create_directory(file); // a folder where the note should be
    EXPECT_EQ(system.readNote(), "");
    system.writeNote("lost"); // silently fails
}

// parseShortcuts drops blank lines and sorts names case-insensitively, with digit runs compared by
// value, so "run 2" comes before "Run 10". Invalid bytes become U+FFFD.
TEST_F(RevurSystemTest, ShortcutsComeBackInFileManagerOrder) {
    EXPECT_EQ(RevurSystem::parseShortcuts("Run 10\n\nrun 2\nAlpha\n"),
              (std::vector<std::string>{"Alpha", "run 2", "Run 10"}));
    EXPECT_EQ(RevurSystem::parseShortcuts("bad \xff\n"), (std::vector<std::string>{"bad \uFFFD"}));

    // The script prints only when its first argument is "list", so a non-empty result shows the
    // system passes that argument.
    auto listed = withTool("[ \"$1\" = list ] && printf 'Zed\\nTimer 10\\n\\nTimer 2\\n'\n");
    EXPECT_EQ(listed.shortcutNames(), (std::vector<std::string>{"Timer 2", "Timer 10", "Zed"}));
    // A tool that exits with failure gives no names, even if it printed some.
    EXPECT_TRUE(withTool("echo Name; exit 1\n").shortcutNames().empty());
    auto services = system.services();
    services.shortcutsTool = (temp / "absent").string();
    // A tool path that does not exist also gives an empty list instead of an error.
    EXPECT_TRUE(RevurSystem(services).shortcutNames().empty());
}

// playGlass hands the configured sound path to the system-sound service unchanged.
TEST_F(RevurSystemTest, TimerSoundPlaysTheShippedFile) {
    system.playGlass();
    EXPECT_EQ(sounds.played, (std::vector<fs::path>{"/sounds/glass.wav"}));
}

} // namespace
} // namespace ulmar
