/*
 * Tests readAppcast and checkFeed. readAppcast parses an RSS feed whose fields use the sparkle
 * prefix. It picks the item with the highest build among those whose minimum system version suits
 * the given system, and returns nothing for damaged or refused documents. checkFeed fetches a feed
 * through the run's fetch function, chooses an item the same way, and compares it with an
 * installed candidate to report an update or none. Feeds come from a fixture file or from inline
 * items wrapped by feed(), and each table case tags its failure messages with its name.
 */
#include "BrennCore/Updates/Appcast.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace ulmar::AppUpdates {
namespace {

// The system every check runs against. An item whose minimum is 15.0 is skipped. One whose minimum
// equals 14.6.1 still suits.
const SystemVersion sonoma{14, 6, 1};

// Wraps item markup in an rss and channel shell that binds the sparkle prefix, so each case only
// writes its items.
std::string feed(const std::string& items) {
    return "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>" +
           items + "</channel></rss>";
}

// Reads a feed from the updates fixtures, under the folder the build passes in ULMAR_FIXTURES_DIR.
std::string fixture(const std::string& name) {
    return test::readText(std::string(ULMAR_FIXTURES_DIR) + "/updates/" + name);
}

TEST(Appcast, ReadsARealWorldShapedFeed) {
    // The beta is on a channel, 3.2 needs macOS 15, the announcement has no version, deltas do
    // not count as items: 3.1.4 is the newest that suits, not the later "300" of channel two.
    auto item = readAppcast(fixture("appcast-real.xml"), sonoma);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->build, "314");
    EXPECT_EQ(item->shortVersion, "3.1.4");
    EXPECT_EQ(item->notes, "https://example.com/notes/3.1.4.html");
    EXPECT_EQ(item->minimumOS, "13.0");

    // With system 15.1.0 the item that needs macOS 15 becomes eligible. Its build 320 then
    // outranks 314.
    item = readAppcast(fixture("appcast-real.xml"), {15, 1, 0});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->build, "320");
    EXPECT_EQ(item->notes, "https://example.com/notes/3.2.html"); // trimmed
}

// The fixture puts its fields under another prefix. They must not be recognised, so no item comes
// back.
TEST(Appcast, AnotherNamespacePrefixYieldsNothing) {
    EXPECT_FALSE(readAppcast(fixture("appcast-prefix.xml"), sonoma));
}

TEST(Appcast, ChoosesAsThePartSays) {
    // build is the build the chosen item must have, or nullopt when no item may be returned.
    // shortVersion is only compared when set.
    struct Case {
        const char* what;
        std::string items;
        std::optional<std::string> build;
        std::optional<std::string> shortVersion = std::nullopt;
    };
    // Within an item, the last build value seen wins, whether from the enclosure attribute or the
    // element. A whitespace-only element leaves an earlier value, but an empty attribute clears
    // it. Builds compare as versions, so "1.0" equals "1" and the earlier item stays, while 10
    // beats 2 whatever the short versions say. An item opened inside another replaces the
    // unfinished one.
    const std::vector<Case> cases{
        {"every item on a channel",
         "<item><sparkle:version>5</sparkle:version><sparkle:channel>beta</sparkle:channel></item>"
         "<item><sparkle:version>4</sparkle:version><sparkle:channel/></item>",
         std::nullopt},
        {"attribute only", "<item><enclosure sparkle:version=\"7\"/></item>", "7"},
        {"element after the enclosure wins",
         "<item><enclosure sparkle:version=\"7\"/><sparkle:version>8</sparkle:version></item>",
         "8"},
        {"an empty element keeps the build",
         "<item><enclosure sparkle:version=\"7\"/><sparkle:version>  </sparkle:version></item>",
         "7"},
        {"an empty attribute empties the build",
         "<item><sparkle:version>7</sparkle:version><enclosure sparkle:version=\"\"/></item>",
         std::nullopt},
        {"no build at all",
         "<item><sparkle:shortVersionString>2</sparkle:shortVersionString></item>", std::nullopt},
        {"a newer system is skipped",
         "<item><sparkle:version>9</sparkle:version>"
         "<sparkle:minimumSystemVersion>15.0</sparkle:minimumSystemVersion></item>"
         "<item><sparkle:version>8</sparkle:version>"
         "<sparkle:minimumSystemVersion>14.6.1</sparkle:minimumSystemVersion></item>",
         "8"},
        {"equal builds keep the earlier",
         "<item><sparkle:version>1.0</sparkle:version><sparkle:shortVersionString>a"
         "</sparkle:shortVersionString></item>"
         "<item><sparkle:version>1</sparkle:version><sparkle:shortVersionString>b"
         "</sparkle:shortVersionString></item>",
         "1.0", "a"},
        {"the newest by build, not by short version",
         "<item><sparkle:version>2</sparkle:version><sparkle:shortVersionString>9"
         "</sparkle:shortVersionString></item>"
         "<item><sparkle:version>10</sparkle:version><sparkle:shortVersionString>1"
         "</sparkle:shortVersionString></item>",
         "10", "1"},
        {"only leaf text counts", "<item><sparkle:version>4<b>x</b></sparkle:version></item>",
         std::nullopt},
        {"an item still open is dropped by the next",
         "<item><sparkle:version>9</sparkle:version><item><sparkle:version>3</sparkle:version>"
         "</item></item>",
         "3"},
        {"fields outside items are ignored", "<sparkle:version>9</sparkle:version>", std::nullopt},
    };
    for (const auto& c : cases) {
        auto item = readAppcast(feed(c.items), sonoma);
        // Turning a missing item into nullopt lets one comparison cover both "no item" and "this
        // build".
        EXPECT_EQ(item ? std::optional(item->build) : std::nullopt, c.build) << c.what;
        if (item && c.shortVersion) {
            EXPECT_EQ(item->shortVersion, c.shortVersion) << c.what;
        }
    }
}

// Every document here must yield no item rather than throw.
TEST(Appcast, DamagedOrHostileFeedsGiveNothing) {
    std::string complete = "<item><sparkle:version>5</sparkle:version></item>";
    // The cut-short document drops the last 8 of the 16 characters of "</channel></rss>", leaving
    // an unclosed channel. The two DOCTYPE documents declare entities, and the item's text depends
    // on expanding a nested entity or on an undeclared one.
    const std::vector<std::string> documents{
        "",
        "not xml",
        feed(complete).substr(0, feed(complete).size() - 8),           // cut short
        feed(complete + "<item><sparkle:version>6</sparkle:version>"), // malformed after items
        "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>" +
            feed("<item><sparkle:version>&b;</sparkle:version></item>"),
        "<!DOCTYPE rss SYSTEM \"file:///etc/passwd\">" +
            feed("<item><sparkle:version>&x;</sparkle:version></item>"),
        std::string(300, '<') + "x",
        feed(std::string(1000, 'x').replace(0, 0, "<a>") + complete),
    };
    for (const auto& document : documents)
        EXPECT_FALSE(readAppcast(document, sonoma)) << document.substr(0, 80);

    // 300 unclosed d elements put the complete item deep inside the channel; this document must
    // also yield nothing.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<d>";
    EXPECT_FALSE(readAppcast(feed(deep + complete), sonoma));
    // 9u << 20 adds 9 MiB of spaces before an otherwise valid item, and so large a feed must be
    // refused.
    std::string huge = feed(std::string(9u << 20, ' ') + complete);
    EXPECT_FALSE(readAppcast(huge, sonoma));
}

// When the candidate has a build, the feed's build 300 is compared with it. Otherwise the feed's
// short version 2.1 is compared with the app's version. The installed text in the Update is the
// app's version, or the build when the app has no version.
TEST(Appcast, DecisionAgainstTheInstalledProgram) {
    Candidate candidate;
    candidate.app.name = "Editor";
    candidate.app.path = "/opt/Editor.app";
    candidate.source = Source::sparkle;
    candidate.feed = "https://example.com/appcast.xml";
    std::string items = "<item><sparkle:version>300</sparkle:version>"
                        "<sparkle:shortVersionString>2.1</sparkle:shortVersionString>"
                        "<sparkle:releaseNotesLink>https://example.com/n</sparkle:releaseNotesLink>"
                        "</item>";
    // build and version describe the installed program. installed is the text the Update must show
    // for it.
    struct Case {
        const char* what;
        std::optional<std::string> build, version;
        std::optional<std::string> installed; // nothing: no update
    };
    const std::vector<Case> cases{
        {"no build, version older", std::nullopt, "2.0", "2.0"},
        {"no build, version equal", std::nullopt, "2.1", std::nullopt},
        {"no build, no version", std::nullopt, std::nullopt, std::nullopt},
        {"older build", "299", "9.9", "9.9"},
        {"older build without version shows the build", "299", std::nullopt, "299"},
        {"same build", "300", "1.0", std::nullopt},
    };
    for (const auto& c : cases) {
        candidate.build = c.build;
        candidate.app.version = c.version;
        // Each case gets a new run and executor, so no state from an earlier case is carried over.
        auto run = std::make_shared<CheckRun>();
        ManualExecutor executor;
        run->executor = &executor;
        run->system = sonoma;
        run->fetch = [&](const std::string&) { return feed(items); };
        std::optional<Outcome> outcome;
        // The outcome is asserted right after this call, so the callback must already have run by
        // then.
        checkFeed(candidate, run, [&](Outcome o) { outcome = o; });
        ASSERT_TRUE(outcome) << c.what;
        if (!c.installed) {
            EXPECT_EQ(outcome->kind, Outcome::Kind::none) << c.what;
            continue;
        }
        ASSERT_EQ(outcome->kind, Outcome::Kind::update) << c.what;
        // Fields in order: the app's name and path, the installed text, the feed's short version,
        // the source, the release notes link, and an empty last field.
        EXPECT_EQ(*outcome->update,
                  (Update{"Editor", "/opt/Editor.app", *c.installed, "2.1", Source::sparkle,
                          "https://example.com/n", std::nullopt}))
            << c.what;
    }
}

} // namespace
} // namespace ulmar::AppUpdates
