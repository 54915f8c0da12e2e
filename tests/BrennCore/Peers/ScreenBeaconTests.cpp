/*
 * Checks that the streams in the screen beacon file are returned only while the process whose pid
 * the file names is alive, and that a file that cannot be fully decoded yields none.
 */
#include "BrennCore/Peers/ScreenBeacon.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;

TEST(ScreenBeacon, TrustedWhileTheWriterLives) {
    test::TempFolder tmp;
    auto file = ScreenBeacon::fileURL(tmp.path());
    EXPECT_EQ(file, tmp / "screen-streams.json");
    // A missing file reads as no streams.
    EXPECT_TRUE(ScreenBeacon::read(file).empty());

    auto beacon = [&](std::int32_t pid) {
        return "{\"pid\":" + std::to_string(pid) +
               R"(,"streams":[{"id":"s1","name":"Laptop","since":820000000.5},)"
               R"({"id":"s2","name":"Phone","since":820000100}]})";
    };
    tmp.write("screen-streams.json", beacon(getpid()));
    auto streams = ScreenBeacon::read(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0],
              (ScreenBeacon::Stream{"s1", "Laptop", Date::fromSeconds2001(820'000'000.5)}));
    EXPECT_EQ(streams[1].id, "s2");

    tmp.write("screen-streams.json", beacon(1)); // init lives, under another user
    EXPECT_EQ(ScreenBeacon::read(file).size(), 2u);
    tmp.write("screen-streams.json", beacon(0));
    EXPECT_TRUE(ScreenBeacon::read(file).empty());

    // A writer that has exited and been reaped.
    pid_t gone = fork();
    // The child exits at once and waitpid reaps it, so its pid no longer names a live process.
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    tmp.write("screen-streams.json", beacon(gone));
    EXPECT_TRUE(ScreenBeacon::read(file).empty());

    tmp.write("screen-streams.json",
              "{\"pid\":" + std::to_string(getpid()) +
                  R"(,"streams":[{"id":"s1","name":"L","since":"2027-01-15T08:00:00Z"}]})");
    // One stream whose since is a string empties the whole read, not just that entry.
    EXPECT_TRUE(ScreenBeacon::read(file).empty()) << "ISO dates do not decode";
}
