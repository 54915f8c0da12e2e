#pragma once

#include "BrennCore/Audio/AudioDevices.h"
#include "Platform/AudioSystem.h"
#include "Platform/Keyboard.h"
#include "Platform/MediaPlayers.h"
#include "Platform/SystemSounds.h"
#include "Platform/Workspace.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// The probes behind the panel's system line, note and Shortcuts: each asks the system once
/// and gives a plain value; none keeps state, caches, throws or reports an error (a failure
/// gives the neutral value).
class RevurSystem {
public:
    /// What a music player plays.
    struct Playing {
        std::string player; ///< "Music" or "Spotify"
        std::string title;
        std::string artist; ///< empty when the player gave none
        bool playing = false;
        bool operator==(const Playing&) const = default;
    };

    /// The sound devices.
    struct Sound {
        std::vector<AudioDevice> outputs; ///< choosable, sorted by name
        std::vector<AudioDevice> inputs;
        std::optional<std::uint32_t> output; ///< the default devices
        std::optional<std::uint32_t> input;
        std::string outputName; ///< name of the default output; empty when none
        bool operator==(const Sound&) const = default;
    };

    /// Microphones and cameras in use.
    struct Capture {
        std::vector<AudioDevice> microphones; ///< in the system's device order
        bool camera = false;
        std::vector<std::string> users;        ///< programs that take audio input now
        std::vector<std::uint32_t> mutableIDs; ///< microphones whose mute can be set
        std::vector<std::uint32_t> muted;      ///< those of `mutableIDs` muted now
        bool operator==(const Capture&) const = default;
    };

    /// The keyboard input source.
    struct Layout {
        std::string name;
        bool latin = true; ///< it types Latin letters
        bool operator==(const Layout&) const = default;
    };

    /// The players the panel knows, the first running one wins.
    struct Player {
        std::string_view bundleID;
        std::string_view name;
    };
    static constexpr Player players[] = {{"com.apple.Music", "Music"},
                                         {"com.spotify.client", "Spotify"}};
    /// The only commands a player is sent.
    static constexpr std::string_view playPause = "playpause";
    static constexpr std::string_view nextTrack = "next track";
    static constexpr const char* noteFileName = "revur-note.txt";
    static constexpr const char* shortcutsTool = "/usr/bin/shortcuts";
    static constexpr double shortcutsListLimit = 10;

    struct Services {
        platform::AudioSystem& audio;
        platform::Keyboard& keyboard;
        platform::MediaPlayers& players;
        platform::Workspace& workspace;
        platform::SystemSounds& sounds;
        std::filesystem::path dataFolder;
        std::string ownBundleID;
        std::string shortcutsTool = RevurSystem::shortcutsTool;
        std::filesystem::path timerSound; ///< the sound file we ship
    };

    explicit RevurSystem(Services services) : s_(std::move(services)) {}
    /// With the Linux layers and the data folder.
    static RevurSystem& shared();

    std::optional<Layout> keyboardLayout() const;
    Capture capture() const;
    Sound sound() const;
    std::optional<std::string> runningPlayer() const;
    std::optional<Playing> playing(const std::string& player) const;
    void playerCommand(const std::string& player, std::string_view command) const;
    std::optional<std::string> appDisplayName(const std::string& bundleID) const;
    std::string readNote() const;
    void writeNote(std::string_view text) const;
    std::vector<std::string> shortcutNames() const;
    /// Starts the timer's sound and returns at once.
    void playGlass() const;

    /// A player's answer ("playing" or "paused", title, artist on lines of their own; the empty
    /// text for a stopped player) as what it plays.
    static std::optional<Playing> parsePlaying(const std::string& player, std::string_view answer);
    /// Whether an input source types Latin letters.
    static bool isLatin(const platform::Keyboard::InputSource& source);
    /// The tool's list answer as names in file-manager order.
    static std::vector<std::string> parseShortcuts(std::string_view output);
    /// The sound file shipped beside the program.
    static std::filesystem::path shippedTimerSound();

    const Services& services() const { return s_; }

private:
    /// The bus name of the running player that the table's name stands for.
    std::optional<std::string> playerBus(std::string_view name,
                                         const std::vector<std::string>& running) const;

    Services s_;
};

} // namespace ulmar
