/*
 * Tests MprisPlayers against MPRIS players on a private session bus. It covers the answer helper
 * that formats status, title and artists, listing running players, reading now-playing text and
 * sending commands. It also covers the limits on a player that never answers and on a missing bus.
 * FakePlayer registers a player object on its own bus connection, answers property reads from its
 * fields and counts command calls.
 */
#include "Platform/MediaPlayers.h"

#include "Support/ScopedEnv.h"
#include "Support/TestBus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

namespace ulmar::platform {
namespace {

constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

TEST(MprisPlayers, AnswerLines) {
    // The lines are the lower-cased status, the title and the comma-joined artists; a Stopped or
    // empty status gives an empty string.
    EXPECT_EQ(MprisPlayers::answer("Playing", "Song", {"A", "B"}), "playing\nSong\nA, B");
    EXPECT_EQ(MprisPlayers::answer("Paused", "Song", {}), "paused\nSong\n");
    EXPECT_EQ(MprisPlayers::answer("Stopped", "Song", {"A"}), "");
    EXPECT_EQ(MprisPlayers::answer("", "", {}), "");
}

/// A player on the test bus, answering from its fields.
struct FakePlayer {
    // Each FakePlayer has its own connection, which claims the given bus name.
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    std::string status = "Playing";
    std::map<std::string, sdbus::Variant> metadata;
    // Atomic because the handlers run on the connection's event-loop thread while the test reads
    // the counts.
    std::atomic<int> playPauses{0}, nexts{0};

    explicit FakePlayer(const std::string& name, bool serve = true) {
        connection = sdbus::createSessionBusConnection(name);
        object = sdbus::createObject(*connection, "/org/mpris/MediaPlayer2");
        object->registerMethod("PlayPause").onInterface(playerInterface).implementedAs([this] {
            ++playPauses;
        });
        object->registerMethod("Next").onInterface(playerInterface).implementedAs([this] {
            ++nexts;
        });
        object->registerProperty("PlaybackStatus").onInterface(playerInterface).withGetter([this] {
            return status;
        });
        object->registerProperty("Metadata").onInterface(playerInterface).withGetter([this] {
            return metadata;
        });
        object->finishRegistration();
        // With serve false, the name and object exist but no call is ever processed, so callers
        // wait until their time limit.
        if (serve) connection->enterEventLoopAsync();
    }
    ~FakePlayer() { connection->leaveEventLoop(); }
};

TEST(MprisPlayers, AsksAndCommandsPlayersOnTheSessionBus) {
    test::TestBus bus;
    FakePlayer player("org.mpris.MediaPlayer2.fake");
    // A newline in the title is passed through as is and adds a line to the answer.
    player.metadata["xesam:title"] = sdbus::Variant(std::string("Line\nbreak"));
    player.metadata["xesam:artist"] = sdbus::Variant(std::vector<std::string>{"Ann", "Bo"});

    MprisPlayers players(2);
    EXPECT_EQ(players.running(), (std::vector<std::string>{"org.mpris.MediaPlayer2.fake"}));
    EXPECT_EQ(players.nowPlaying("org.mpris.MediaPlayer2.fake"), "playing\nLine\nbreak\nAnn, Bo");
    // Properties are read anew on each query, so setting Stopped gives an empty answer next time.
    player.status = "Stopped";
    EXPECT_EQ(players.nowPlaying("org.mpris.MediaPlayer2.fake"), "");
    EXPECT_TRUE(players.send("org.mpris.MediaPlayer2.fake", MediaPlayers::Command::playPause));
    EXPECT_TRUE(players.send("org.mpris.MediaPlayer2.fake", MediaPlayers::Command::next));
    EXPECT_EQ(player.playPauses.load(), 1);
    EXPECT_EQ(player.nexts.load(), 1);
    // Only players are asked.
    EXPECT_EQ(players.nowPlaying("org.freedesktop.DBus"), std::nullopt);
    EXPECT_FALSE(players.send("org.example.Other", MediaPlayers::Command::next));
}

TEST(MprisPlayers, PlayerThatNeverAnswersGivesNothingWithinTheLimit) {
    test::TestBus bus;
    FakePlayer player("org.mpris.MediaPlayer2.stuck", /*serve=*/false);
    // With 0.3 passed to the constructor, the query to the stuck player must give nullopt in under
    // two seconds.
    MprisPlayers players(0.3);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(players.nowPlaying("org.mpris.MediaPlayer2.stuck"), std::nullopt);
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent.count(), 2.0);
}

TEST(MprisPlayers, NoSessionBusGivesNothing) {
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    MprisPlayers players(1);
    // Without a bus, each call gives an empty or failed result instead of throwing.
    EXPECT_TRUE(players.running().empty());
    EXPECT_EQ(players.nowPlaying("org.mpris.MediaPlayer2.spotify"), std::nullopt);
    EXPECT_FALSE(players.send("org.mpris.MediaPlayer2.spotify", MediaPlayers::Command::next));
}

} // namespace
} // namespace ulmar::platform
