#include "Platform/MediaPlayers.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <map>

namespace ulmar::platform {

namespace {

constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* playerPath = "/org/mpris/MediaPlayer2";

std::uint64_t microseconds(double seconds) {
    return static_cast<std::uint64_t>(std::max(0.001, seconds) * 1e6);
}

bool isPlayerName(const std::string& name) {
    return name.starts_with(MprisPlayers::prefix) &&
           name.size() > std::char_traits<char>::length(MprisPlayers::prefix);
}

} // namespace

MprisPlayers& MprisPlayers::shared() {
    static MprisPlayers players;
    return players;
}

std::string MprisPlayers::answer(const std::string& status, const std::string& title,
                                 const std::vector<std::string>& artists) {
    if (status != "Playing" && status != "Paused") return "";
    std::string artist;
    for (const auto& name : artists) {
        if (name.empty()) continue;
        if (!artist.empty()) artist += ", ";
        artist += name;
    }
    return std::string(status == "Playing" ? "playing" : "paused") + "\n" + title + "\n" + artist;
}

std::vector<std::string> MprisPlayers::running() {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        std::vector<std::string> names;
        bus->callMethod("ListNames")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(microseconds(timeLimit_))
            .storeResultsTo(names);
        std::erase_if(names, [](const std::string& name) { return !isPlayerName(name); });
        std::sort(names.begin(), names.end());
        return names;
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> MprisPlayers::nowPlaying(const std::string& player) {
    if (!isPlayerName(player)) return std::nullopt;
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, player, playerPath);
        sdbus::Variant status;
        proxy->callMethod("Get")
            .onInterface(propertiesInterface)
            .withArguments(std::string(playerInterface), std::string("PlaybackStatus"))
            .withTimeout(microseconds(timeLimit_))
            .storeResultsTo(status);
        std::string state =
            status.containsValueOfType<std::string>() ? status.get<std::string>() : std::string();
        if (state != "Playing" && state != "Paused") return answer(state, "", {});
        sdbus::Variant metadata;
        proxy->callMethod("Get")
            .onInterface(propertiesInterface)
            .withArguments(std::string(playerInterface), std::string("Metadata"))
            .withTimeout(microseconds(timeLimit_))
            .storeResultsTo(metadata);
        std::string title;
        std::vector<std::string> artists;
        if (metadata.containsValueOfType<std::map<std::string, sdbus::Variant>>()) {
            auto values = metadata.get<std::map<std::string, sdbus::Variant>>();
            if (auto it = values.find("xesam:title");
                it != values.end() && it->second.containsValueOfType<std::string>())
                title = it->second.get<std::string>();
            if (auto it = values.find("xesam:artist"); it != values.end()) {
                if (it->second.containsValueOfType<std::vector<std::string>>())
                    artists = it->second.get<std::vector<std::string>>();
                else if (it->second.containsValueOfType<std::string>())
                    artists = {it->second.get<std::string>()};
            }
        }
        return answer(state, title, artists);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool MprisPlayers::send(const std::string& player, Command command) {
    if (!isPlayerName(player)) return false;
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, player, playerPath);
        proxy->callMethod(command == Command::playPause ? "PlayPause" : "Next")
            .onInterface(playerInterface)
            .withTimeout(microseconds(timeLimit_));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace ulmar::platform
