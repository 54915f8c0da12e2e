/*
 * Test doubles for the keyboard, media players and system sounds that return what their public
 * fields hold and record calls. FakeMediaPlayers answers nowPlaying from answers and logs each
 * command in sent, reporting success even for a player not in buses. FakeSystemSounds only records
 * the files it is asked to play.
 */
#pragma once

// Stand-ins for the desktop's keyboard, music players and sounds, made of plain fields.

#include "Platform/Keyboard.h"
#include "Platform/MediaPlayers.h"
#include "Platform/SystemSounds.h"

#include <map>
#include <vector>

namespace ulmar::platform {

class FakeKeyboard final : public Keyboard {
public:
    std::optional<InputSource> source;
    std::optional<bool> caps;
    std::optional<InputSource> currentInputSource() override { return source; }
    std::optional<bool> capsLock() override { return caps; }
};

class FakeMediaPlayers final : public MediaPlayers {
public:
    std::vector<std::string> buses;             ///< running players
    std::map<std::string, std::string> answers; ///< bus → what it answers
    std::vector<std::pair<std::string, Command>> sent;

    std::vector<std::string> running() override { return buses; }
    std::optional<std::string> nowPlaying(const std::string& player) override {
        auto it = answers.find(player);
        // A player with no entry in answers reads as nothing, whether or not it is listed in
        // buses.
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
    bool send(const std::string& player, Command command) override {
        sent.emplace_back(player, command);
        return true;
    }
};

class FakeSystemSounds final : public SystemSounds {
public:
    std::vector<std::filesystem::path> played;
    void play(const std::filesystem::path& file) override { played.push_back(file); }
};

} // namespace ulmar::platform
