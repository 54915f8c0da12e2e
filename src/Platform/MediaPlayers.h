#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ulmar::platform {

/// The music players of the desktop session.
class MediaPlayers {
public:
    enum class Command { playPause, next };

    virtual ~MediaPlayers() = default;
    /// The players that run now, by their bus names, sorted; empty when none can be asked.
    virtual std::vector<std::string> running() = 0;
    /// What the player plays, as three lines: "playing" or "paused", the title, the artist;
    /// the empty text for a stopped player; nothing when it does not answer.
    virtual std::optional<std::string> nowPlaying(const std::string& player) = 0;
    /// False when the player did not take the command.
    virtual bool send(const std::string& player, Command command) = 0;
};

/// MPRIS players on the session bus ("org.mpris.MediaPlayer2.*"). No bus, or a bus or player
/// that does not answer within `timeLimit` seconds, gives the empty answers.
class MprisPlayers final : public MediaPlayers {
public:
    static constexpr const char* prefix = "org.mpris.MediaPlayer2.";

    explicit MprisPlayers(double timeLimit = 2) : timeLimit_(timeLimit) {}
    static MprisPlayers& shared();

    std::vector<std::string> running() override;
    std::optional<std::string> nowPlaying(const std::string& player) override;
    bool send(const std::string& player, Command command) override;

    /// The three-line answer from MPRIS values (a status other than "Playing" or "Paused"
    /// counts as stopped; several artists are joined by ", ").
    static std::string answer(const std::string& status, const std::string& title,
                              const std::vector<std::string>& artists);

private:
    double timeLimit_;
};

} // namespace ulmar::platform
