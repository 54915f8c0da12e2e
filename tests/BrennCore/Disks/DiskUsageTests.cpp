/*
 * Checks the disk-usage records and helpers. It covers how actions, nodes and reports round-trip
 * through the store's JSON coder and which keys they require or reject, and the values derived
 * from volumes, kinds and access flags. It also tests which protected folders an access setting
 * blocks, how volumes are built from platform properties and matched to paths, cancelling progress
 * from another thread, and finding and replacing nodes in a size-sorted tree. folderNode is the
 * shared tree builder, and every JSON check goes through one coder.
 */
#include "BrennCore/Disks/DiskUsage.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Volumes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ulmar;
using DiskUsage::Action;
using DiskUsage::Node;

namespace disk_usage_tests {

// Every encode and decode below uses the store's coder, so these tests pin the JSON the store
// reads and writes; decode yields an empty optional on failure.
const json::Coder& coder = BrennStore::coder;

// The name is the text after the last slash, so "/r/a/x" gives "x"; a path with no slash gives the
// whole path because npos + 1 wraps to 0. files is fixed at 1, and callers that need another count
// set it afterwards.
Node folderNode(std::string path, std::int64_t bytes, std::vector<Node> children = {}) {
    Node node;
    node.name = path.substr(path.rfind('/') + 1);
    node.path = std::move(path);
    node.bytes = bytes;
    node.files = 1;
    node.children = std::move(children);
    return node;
}

// An action is an object with exactly one key naming its case, with any payload under "_0".
// Unknown extra keys at the top level or inside the payload are ignored. An empty object, two case
// keys, a missing or non-string "_0", or a payload that is not an object all fail.
TEST(DiskUsageRecordsTests, ActionFormsDecodeAsOneTable) {
    struct Case {
        const char* text;
        std::optional<Action> expected;
    };
    const Case cases[] = {
        {R"({"cleanup":{}})", Action::cleanup()},
        {R"({"none":{}})", Action::none()},
        {R"({"reveal":{"_0":"/a"}})", Action::reveal("/a")},
        {R"({"uninstall":{"_0":"/Applications/X.app","more":1}})",
         Action::uninstall("/Applications/X.app")},
        {R"({"settings":{"_0":"x-apple.systempreferences:a"}})",
         Action::settings("x-apple.systempreferences:a")},
        {R"({"cleanup":{},"other":5})", Action::cleanup()},
        {R"({"cleanup":{"_0":"ignored"}})", Action::cleanup()},
        {R"({})", std::nullopt},
        {R"({"reveal":{"_0":"/a"},"none":{}})", std::nullopt},
        {R"({"uninstall":{}})", std::nullopt},
        {R"({"uninstall":{"_0":3}})", std::nullopt},
        {R"({"cleanup":[]})", std::nullopt},
        {R"({"cleanup":null})", std::nullopt},
        {R"("cleanup")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(coder.decode<Action>(c.text), c.expected);
    }
    // fromJson throws instead of returning empty, so calling it directly lets the test pin the
    // message for both zero and two case keys.
    for (const char* bad : {R"({})", R"({"reveal":{"_0":"/a"},"none":{}})"}) {
        try {
            Action out;
            json::fromJson(*json::parse(bad), out, json::DateForm::iso8601);
            ADD_FAILURE() << bad;
        } catch (const json::CodingError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    // Each slash is written as "\/", and a case without payload encodes as an empty object.
    EXPECT_EQ(coder.encode(Action::reveal("/a/b")), R"({"reveal":{"_0":"\/a\/b"}})");
    EXPECT_EQ(coder.encode(Action::none()), R"({"none":{}})");
}

TEST(DiskUsageRecordsTests, RequiredAndOptionalKeys) {
    Node node = folderNode("/a", 5);
    auto text = coder.encode(node);
    ASSERT_TRUE(text);
    // A node without a lock leaves the key out entirely and still decodes back to an equal node.
    EXPECT_EQ(text->find("lock"), std::string::npos);
    EXPECT_EQ(coder.decode<Node>(*text), node);
    auto withLock = coder.decode<Node>(
        R"({"name":"a","path":"/a","bytes":0,"files":0,"children":[],"lock":"privacy","isFolder":true,"recentBytes":0})");
    ASSERT_TRUE(withLock);
    EXPECT_EQ(withLock->lock, DiskUsage::Lock::privacy);
    // lock takes only known names or null: "privacy" decodes, "secret" fails, null decodes as no
    // lock.
    EXPECT_FALSE(coder.decode<Node>(
        R"({"name":"a","path":"/a","bytes":0,"files":0,"children":[],"lock":"secret","isFolder":true,"recentBytes":0})"));
    EXPECT_TRUE(coder.decode<Node>(
        R"({"name":"a","path":"/a","bytes":0,"files":0,"children":[],"lock":null,"isFolder":true,"recentBytes":0})"));

    DiskUsage::Report report;
    report.root = node;
    // "-" is the key an empty Access produces.
    report.accessKey = "-";
    auto encoded = coder.encode(report);
    ASSERT_TRUE(encoded);
    // An unset recentSince is left out of the text and comes back unset.
    EXPECT_EQ(encoded->find("recentSince"), std::string::npos);
    auto decoded = coder.decode<DiskUsage::Report>(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->recentSince);
    auto json = *json::parse(*encoded);
    // Dropping any one of these keys makes the whole report fail to decode.
    for (const char* key : {"volume", "root", "bigFiles", "advice", "skipped", "fullDiskAccess",
                            "date", "seconds", "complete", "recent", "accessKey"}) {
        auto without = json;
        without.erase(key);
        EXPECT_FALSE(coder.decodeJson<DiskUsage::Report>(without)) << key;
    }
    auto wrongType = json;
    // The coder does not turn the number 1 into a bool, so the wrong type fails.
    wrongType["complete"] = 1;
    EXPECT_FALSE(coder.decodeJson<DiskUsage::Report>(wrongType));
    EXPECT_FALSE(coder.decode<DiskUsage::Safety>(R"("unsafe")"));
}

TEST(DiskUsageRecordsTests, InvalidUtf8InNamesEncodesAsReplacement) {
    Node node = folderNode(std::string("/t/bad\xff"), 1);
    auto text = coder.encode(node);
    ASSERT_TRUE(text);
    auto back = coder.decode<Node>(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, "/t/bad\xef\xbf\xbd");
}

TEST(DiskUsageRecordsTests, DerivedValues) {
    using DiskUsage::Safety;
    // Safety ranks safe lowest, with review and keep both above it.
    EXPECT_LT(Safety::safe, Safety::review);
    EXPECT_LT(Safety::safe, Safety::keep);
    EXPECT_LE(Safety::review, Safety::review);
    EXPECT_FALSE(Safety::review < Safety::review);
    EXPECT_FALSE(Safety::keep < Safety::safe);

    DiskUsage::Volume volume;
    volume.totalBytes = 10;
    // usedBytes is total minus free, floored at zero: 10 - 12 gives 0 and 10 - 4 gives 6.
    volume.freeBytes = 12;
    EXPECT_EQ(volume.usedBytes(), 0);
    volume.freeBytes = 4;
    EXPECT_EQ(volume.usedBytes(), 6);

    DiskUsage::Kind kind;
    // isSpecific depends on the exact text: "Cache" is not specific while "cache" is, and the long
    // catch-all description is not.
    kind.what = "Cache";
    EXPECT_FALSE(kind.isSpecific());
    kind.what = "cache";
    EXPECT_TRUE(kind.isSpecific());
    kind.what = "iPhone and iPad backups";
    EXPECT_TRUE(kind.isSpecific());
    kind.what = "Database or library of an app (DEVONthink, Lightroom, Final Cut…)";
    EXPECT_FALSE(kind.isSpecific());

    // The key is "-" with no flags, "fda" or "fda+user" for the flags, and otherwise "-" followed
    // by the folders sorted and joined with commas, so the order given does not matter.
    EXPECT_EQ((DiskUsage::Access{}.key()), "-");
    EXPECT_EQ((DiskUsage::Access{true, false, {}}.key()), "fda");
    EXPECT_EQ((DiskUsage::Access{true, true, {}}.key()), "fda+user");
    EXPECT_EQ((DiskUsage::Access{false, false, {"/h/b", "/h/a"}}.key()), "-/h/a,/h/b");

    // id depends only on path, while equality also compares bytes.
    Node a = folderNode("/x", 1), b = folderNode("/x", 2);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
}

// Access is {first flag, second flag, folders}, which the key shows as "fda" and "user".
// CloudStorage stays blocked with both flags and opens only when listed. Documents opens with the
// user flag. Containers opens with the fda flag but not the user flag, and Mobile Documents stays
// blocked with the user flag alone. A subfolder, or a path with a trailing slash, is not blocked.
TEST(DiskUsageAccessTests, BlocksProtectedFoldersByAccess) {
    const std::string home = "/home/u";
    struct Case {
        std::string path;
        DiskUsage::Access access;
        bool blocked;
    };
    const Case cases[] = {
        {home + "/Library/CloudStorage", {true, true, {}}, true},
        {home + "/Library/CloudStorage", {false, false, {home + "/Library/CloudStorage"}}, false},
        {home + "/Documents", {false, true, {}}, false},
        {home + "/Documents", {false, false, {}}, true},
        {home + "/Library/Containers", {false, true, {}}, true},
        {home + "/Library/Containers", {true, false, {}}, false},
        {home + "/Library/Mobile Documents", {false, true, {}}, true},
        {home + "/Documents/Projects", {false, false, {}}, false},
        {home + "/Desktop/", {false, false, {}}, false},
        {home + "/Downloads", {false, false, {home + "/Downloads"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.access.blocks(c.path, home), c.blocked) << c.path << " " << c.access.key();
    EXPECT_EQ(DiskUsage::protectedFolders(home).size(), 8u);
    EXPECT_EQ(DiskUsage::protectedFolders(home)[7], home + "/Library/CloudStorage");
}

TEST(DiskUsageVolumeTests, FillsAVolumeFromItsProperties) {
    platform::VolumeProperties p;
    p.path = "/Volumes/Data";
    p.totalCapacity = 500;
    p.availableCapacity = 100;
    p.availableForImportantUsage = 120;
    // freeBytes is the larger of the two available figures, and purgeable is the important-usage
    // figure minus plain available: 120 - 100 gives 20.
    auto v = DiskUsage::volume(p);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->name, "Data");
    EXPECT_EQ(v->freeBytes, 120);
    EXPECT_EQ(v->purgeableBytes, 20);
    EXPECT_FALSE(v->isStartup);
    EXPECT_FALSE(v->isInternal);
    EXPECT_EQ(v->format, "");
    // With the important-usage figure lower (80), free falls back to 100 and nothing is purgeable;
    // with it unset, purgeable is also 0.
    p.availableForImportantUsage = 80;
    EXPECT_EQ(DiskUsage::volume(p)->freeBytes, 100);
    EXPECT_EQ(DiskUsage::volume(p)->purgeableBytes, 0);
    p.availableForImportantUsage.reset();
    EXPECT_EQ(DiskUsage::volume(p)->purgeableBytes, 0);

    // Applies one change to a copy of p and reports whether volume() then refuses it.
    auto rejected = [&](auto change) {
        auto copy = p;
        change(copy);
        return !DiskUsage::volume(copy);
    };
    // A volume known to be non-local or read-only is refused, but an unknown flag is not; a zero
    // or unknown total capacity is refused.
    EXPECT_TRUE(rejected([](auto& q) { q.isLocal = false; }));
    EXPECT_FALSE(rejected([](auto& q) { q.isLocal.reset(); }));
    EXPECT_TRUE(rejected([](auto& q) { q.isReadOnly = true; }));
    EXPECT_FALSE(rejected([](auto& q) { q.isReadOnly.reset(); }));
    EXPECT_TRUE(rejected([](auto& q) { q.totalCapacity = 0; }));
    EXPECT_TRUE(rejected([](auto& q) { q.totalCapacity.reset(); }));

    p.path = "/";
    auto root = DiskUsage::volume(p);
    EXPECT_TRUE(root->isStartup);
    EXPECT_TRUE(root->isInternal);
}

TEST(DiskUsageVolumeTests, ListsStartupFirstThenByNameAndFindsTheHolder) {
    test::TempFolder folder;
    // Three mounts in mountinfo form; the sys and labels folders are never created.
    folder.write("mountinfo", "1 0 0:1 / / rw - ext4 /dev/vda rw\n"
                              "2 1 0:2 / /Volumes/Backup rw - ext4 /dev/b rw\n"
                              "3 1 0:3 / /Volumes/Archive rw - ext4 /dev/c rw\n");
    platform::VolumeReader::Sources sources;
    sources.mountInfo = (folder / "mountinfo").string();
    sources.sysRoot = (folder / "sys").string();
    sources.byLabel = (folder / "labels").string();
    // Every mount reports the same space, so the order cannot come from size.
    sources.space = [](const std::string&) {
        return std::optional<platform::VolumeSpace>(platform::VolumeSpace{100, 10, false});
    };
    auto volumes = DiskUsage::listVolumes(platform::VolumeReader(sources));
    // The startup volume comes first and the rest sort by name, so Archive precedes Backup
    // although it is mounted later.
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].path, "/");
    EXPECT_EQ(volumes[1].name, "Archive");
    EXPECT_EQ(volumes[2].name, "Backup");

    auto vol = [](std::string path, bool startup) {
        DiskUsage::Volume v;
        v.path = std::move(path);
        v.isStartup = startup;
        return v;
    };
    std::vector<DiskUsage::Volume> list{vol("/", true), vol("/Volumes/Data", false),
                                        vol("/Volumes/Data2", false), vol("/Volumes/A", false),
                                        vol("/Volumes/A/B", false)};
    struct Case {
        const char* path;
        const char* holder;
    };
    // The deepest volume whose path is the given path or a folder above it wins: Data2/x goes to
    // Data2, not Data, and A/B/c goes to the nested A/B.
    for (auto c :
         {Case{"/Volumes/Data2/x", "/Volumes/Data2"}, Case{"/Volumes/Data", "/Volumes/Data"},
          Case{"/Volumes/A/B/c", "/Volumes/A/B"}, Case{"/home/u", "/"}})
        EXPECT_EQ(DiskUsage::volumeContaining(c.path, list)->path, c.holder) << c.path;
    std::vector<DiskUsage::Volume> onlyData{vol("/", true), vol("/Volumes/Data", false)};
    // A string prefix alone is not enough, because Data is not a parent of Data2/x, so "/" holds
    // it; an empty list holds nothing.
    EXPECT_EQ(DiskUsage::volumeContaining("/Volumes/Data2/x", onlyData)->path, "/");
    EXPECT_FALSE(DiskUsage::volumeContaining("/x", {}));
}

TEST(DiskUsageProgressTests, CancelFromAnotherThread) {
    DiskUsage::Progress progress;
    EXPECT_FALSE(progress.cancelled());
    progress.publish(10, 2, "/a");
    // The flag set on another thread is seen after join, and cancelling leaves the published
    // bytes, files and path as they were.
    std::thread other([&] { progress.cancel(); });
    other.join();
    EXPECT_TRUE(progress.cancelled());
    EXPECT_EQ(progress.bytes(), 10);
    EXPECT_EQ(progress.files(), 2);
    EXPECT_EQ(progress.path(), "/a");
}

TEST(DiskUsageNodeTests, FindAndReplace) {
    const std::int64_t gb = 1'000'000'000;
    Node root = folderNode(
        "/r", 10 * gb,
        {folderNode("/r/a", 6 * gb, {folderNode("/r/a/x", 4 * gb), folderNode("/r/a/y", 2 * gb)}),
         folderNode("/r/b", 5 * gb)});
    root.files = 7;
    // find matches whole paths only, so both a path below a leaf and a sibling sharing a prefix
    // ("/r/ab" against "/r/a") miss.
    EXPECT_EQ(root.find("/r/a/y")->bytes, 2 * gb);
    EXPECT_FALSE(root.find("/r/a/y/z"));
    EXPECT_FALSE(root.find("/r/ab"));

    Node fresh = folderNode("/r/a/x", 2 * gb);
    fresh.recentBytes = 5;
    // Shrinking x from 4 GB to 2 GB takes 2 GB off each ancestor, so a falls to 4 GB and root to 8
    // GB. recentBytes 5 is carried up as well. files stays 7 because the old and new x each count
    // one file.
    ASSERT_TRUE(root.replace(fresh));
    EXPECT_EQ(root.bytes, 8 * gb);
    EXPECT_EQ(root.recentBytes, 5);
    EXPECT_EQ(root.files, 7);
    EXPECT_EQ(root.children[0].path, "/r/b"); // a fell to 4 GB: b goes first
    EXPECT_EQ(root.children[1].bytes, 4 * gb);
    EXPECT_EQ(root.children[1].children[0].path, "/r/a/x");

    auto before = root;
    // A node whose path is not in the tree is refused and leaves the tree as it was.
    EXPECT_FALSE(root.replace(folderNode("/elsewhere/q", 1)));
    EXPECT_EQ(root, before);
}

} // namespace disk_usage_tests
