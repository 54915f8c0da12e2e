/*
 * Tests for the cleanup model and the tool runner: how items encode and decode, the shape of the
 * target catalogue, path expansion, busy-program checks, which paths may be removed, size
 * ordering, secret detection, size text, and how runTool reports each outcome. Tests that touch
 * the file system or run tools use test::CleanupHome, which points HOME at a temporary folder and
 * the outside tools at paths that do not exist. The runner tests also bound wall time and peak
 * memory, so a runner that waits for the end of output or buffers without limit fails them.
 */
#include "BrennCore/Cleanup/Cleanup.h"

#include "BrennCore/Store/BrennStore.h"
#include "CleanupHome.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

using namespace ulmar;

namespace cleanup_model_tests {

namespace fs = std::filesystem;

// ru_maxrss is a high-water mark that never falls, so the difference between two readings shows
// only how much the peak grew in between.
long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace cleanup_model_tests

using namespace cleanup_model_tests;

// Decoding and then encoding again shows that optional fields absent from the input stay out of
// the output. An unknown removal value makes decoding fail instead of falling back to a default.
TEST(CleanupModel, ItemCodingLeavesOutAbsentFieldsAndRefusesUnknownRemovals) {
    std::string text = R"({"id":"npm-cache","title":"npm cache","titleRu":"Кэш npm",)"
                       R"("paths":["/h/.npm/_cacache"],"removal":"delete","after":"a",)"
                       R"("afterRu":"b","recommended":true})";
    auto item = BrennStore::coder.decode<Cleanup::Item>(text);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->removal, Cleanup::Removal::delete_);
    EXPECT_FALSE(item->bytes || item->skipped || item->skippedRu || item->command);
    auto again = BrennStore::coder.encode(*item);
    ASSERT_TRUE(again);
    for (const char* key : {"\"bytes\"", "\"skipped\"", "\"skippedRu\"", "\"command\""})
        EXPECT_EQ(again->find(key), std::string::npos) << key;
    std::string unknown = text;
    // Replaces 8 characters: the 6 letters of delete plus its two quotes.
    unknown.replace(unknown.find("\"delete\""), 8, "\"shred\"");
    EXPECT_FALSE(BrennStore::coder.decode<Cleanup::Item>(unknown));
}

// The catalogue holds 11 targets, each with one folder and contents removal, and 13 extra item IDs
// ending in "simulator-images-spare". Exactly one target is not recommended.
TEST(CleanupModel, CatalogueHoldsElevenCachesWithOneUnrecommended) {
    const auto& targets = Cleanup::targets();
    ASSERT_EQ(targets.size(), 11u);
    EXPECT_EQ(Cleanup::targetIDs().front(), "xcode-derived-data");
    EXPECT_EQ(Cleanup::extraItemIDs().size(), 13u);
    EXPECT_EQ(Cleanup::extraItemIDs().back(), "simulator-images-spare");
    int unrecommended = 0;
    for (const auto& target : targets) {
        EXPECT_EQ(target.folders.size(), 1u);
        EXPECT_EQ(target.removal, Cleanup::Removal::contents);
        unrecommended += target.recommended ? 0 : 1;
    }
    EXPECT_EQ(unrecommended, 1);
}

// Folders written as ~/Library/Caches/<name> land in $XDG_CACHE_HOME if it is set, else in
// ~/.cache. Other ~ paths stay below the home folder. expandTilde replaces only a leading ~ and
// adds no slash, so "~x" becomes the home path followed by x.
TEST(CleanupModel, CachesOfTheOtherPlatformLiveInTheUsersCacheFolder) {
    test::CleanupHome home;
    EXPECT_EQ(Cleanup::expandFolder("~/Library/Caches/pip"), home / ".cache/pip");
    EXPECT_EQ(Cleanup::expandFolder("~/.npm/_cacache"), home / ".npm/_cacache");
    test::ScopedEnv cache("XDG_CACHE_HOME", home / "c");
    EXPECT_EQ(Cleanup::expandFolder("~/Library/Caches/go-build"), home / "c/go-build");
    EXPECT_EQ(Cleanup::expandTilde("~x"), home.home() + "x");
    EXPECT_EQ(Cleanup::expandTilde("/a/~"), "/a/~");
}

// yarn comes first in both lists, yet the expected name is npm, so the name is not picked by the
// target's program order. Without paths there is nothing to hold, and the item is not marked
// skipped.
TEST(CleanupModel, BusyItemsNameTheFirstRunningProgram) {
    Cleanup::Target target{
        "t", "T", "Т", {}, Cleanup::Removal::contents, "", "", true, {"yarn", "npm"}};
    auto item = Cleanup::makeItem(target, {"/p"}, {"yarn", "npm", "zsh"});
    EXPECT_EQ(item.skipped, "npm is running");
    EXPECT_EQ(item.skippedRu, "сейчас работает npm");
    EXPECT_FALSE(Cleanup::makeItem(target, {}, {"zsh"}).skipped);
}

// The home folder itself, paths that climb out with "..", paths outside home, and any path through
// a directory link (or the link itself) are refused. A path below home that does not exist yet is
// accepted.
TEST(CleanupModel, RemovablePathsStayInTheHomeAndAvoidLinks) {
    test::CleanupHome home;
    home.write("ab/file");
    home.write("real/inner");
    fs::create_directory_symlink(home / "real", home / "link");
    struct Case {
        std::string path;
        bool removable;
    };
    const Case cases[] = {
        {home.home(), false},
        {home / "a", false},
        {home / "ab", true},
        {"~/ab", true},
        {home / "ab/../../outside", false},
        {"/etc/passwd", false},
        {home / "link/inner", false},
        {home / "link", false},
        {home / "real/inner", true},
        {home / "not-yet/there", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cleanup::isRemovablePath(c.path), c.removable) << c.path;
}

// The match is on whole path components, so a sibling whose name only begins with "Documents" does
// not count.
TEST(CleanupModel, UserFoldersMatchWholeNames) {
    test::CleanupHome home;
    EXPECT_TRUE(Cleanup::isInUserFolder(home / "Documents"));
    EXPECT_TRUE(Cleanup::isInUserFolder(home / "Documents/x"));
    EXPECT_FALSE(Cleanup::isInUserFolder(home / "DocumentsOld"));
}

// Items without bytes rank below every sized item and keep their relative order. Traced: d(10),
// b(5), then a and c in their original order.
TEST(CleanupModel, SortsLargestFirstKeepingTheOrderOfEqualSizes) {
    std::vector<Cleanup::Item> items(4);
    items[0].id = "a";
    items[1].id = "b";
    items[1].bytes = 5;
    items[2].id = "c";
    items[3].id = "d";
    items[3].bytes = 10;
    Cleanup::sortBySize(items);
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "b", "a", "c"}));
}

// Only the part of the path below the home folder is checked. A token file under huggingface is
// secret, while a model file deeper in the same cache is not.
TEST(CleanupModel, SecretsAreKeptRelativeToTheHome) {
    test::CleanupHome home;
    EXPECT_TRUE(Cleanup::isKeptSecret(home / ".cache/pip/id_ed25519"));
    EXPECT_TRUE(Cleanup::isKeptSecret(home / ".cache/huggingface/token"));
    EXPECT_FALSE(Cleanup::isKeptSecret(home / ".cache/huggingface/hub/model.bin"));
}

// 1610612736 is 1.5 × 2^30, so GB here means 2^30 bytes. The decimal point is a dot whatever the
// process locale says, and zero still prints one decimal.
TEST(CleanupModel, SizesReadWithoutTheProcessLocale) {
    EXPECT_EQ(Cleanup::gigabytes(1610612736), "1.5 GB");
    EXPECT_EQ(Cleanup::gigabytes(0), "0.0 GB");
}

// ---- Tool runner ----

TEST(CleanupToolRunner, ReportsEachOutcomeInOneLine) {
    // A successful run returns no line and replaces *out with the tool's standard output. An entry
    // in the extra environment overrides an inherited variable of the same name; without one, the
    // inherited value passes through. PATH_SEEN is unset on the first call, so that field is
    // empty.
    test::CleanupHome home;
    auto ok = home.script("ok", "echo \"$1-$GREETING-$PATH_SEEN\"");
    auto fails = home.script("fails", "echo partial; exit 3");
    std::string out = "old";
    EXPECT_FALSE(Cleanup::runTool(ok, {"a"}, &out, {{"GREETING", "hi"}}));
    EXPECT_EQ(out, "a-hi-\n");
    test::ScopedEnv inherited("PATH_SEEN", "inherited");
    EXPECT_FALSE(Cleanup::runTool(ok, {"b"}, &out, {{"PATH_SEEN", "replaced"}}));
    EXPECT_EQ(out, "b--replaced\n");
    EXPECT_FALSE(Cleanup::runTool(ok, {"c"}, &out));
    EXPECT_EQ(out, "c--inherited\n");

    // A failure line is the tool path, a space, the arguments joined by spaces, and "failed (<exit
    // code>)". Output written before the failure is still returned. With no arguments this leaves
    // two spaces. A program that cannot be executed gives "did not start".
    EXPECT_EQ(Cleanup::runTool(fails, {"x", "y"}, &out), fails + " x y failed (3)");
    EXPECT_EQ(out, "partial\n");
    EXPECT_EQ(Cleanup::runTool(fails, {}), fails + "  failed (3)");
    EXPECT_EQ(Cleanup::runTool(home.tmp().path().string() + "/none", {"z"}),
              home.tmp().path().string() + "/none did not start");
}

// The last argument is a one-second limit. holder exits at once, but its background grandchild
// keeps standard output open, so reading until end of output would wait 200 seconds. The 10-second
// bound shows the runner stops at the limit in both cases, and *out stays untouched on a timeout.
TEST(CleanupToolRunner, StopsAtTheLimitAndLeavesTheBufferAlone) {
    test::CleanupHome home;
    auto slow = home.script("slow", "echo started; sleep 200");
    // A grandchild that keeps standard output open after its parent ended.
    auto holder = home.script("holder", "(sleep 200; echo late) & echo parent-done");
    std::string out = "unchanged";
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Cleanup::runTool(slow, {"p"}, &out, {}, 1), slow + " p timed out");
    EXPECT_EQ(Cleanup::runTool(holder, {}, &out, {}, 1), holder + "  timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(out, "unchanged");
}

// yes writes without end, so either the one-second limit or a 16 MiB output cap ends the run,
// whichever comes first. The peak-memory check shows the output is not gathered without bound.
TEST(CleanupToolRunner, EndlessOutputEndsOnItsLimitWithBoundedMemory) {
    test::CleanupHome home;
    auto endless = home.script("endless", "exec /usr/bin/yes 0123456789abcdef");
    long before = peakResidentKilobytes();
    std::string out = "unchanged";
    auto line = Cleanup::runTool(endless, {}, &out, {}, 1);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->ends_with(" timed out") || line->ends_with(" failed (output over 16 MiB)"))
        << *line;
    EXPECT_EQ(out, "unchanged");
    EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024);
}
