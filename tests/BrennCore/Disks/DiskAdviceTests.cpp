/*
 * Checks how DiskUsage::classify sorts a path, relative to a given home folder, into a kind. A
 * kind carries an English and a Russian description, a safety level, a how-to text and an action.
 * It also checks how DiskUsage::advice turns a Report's folder tree and big-file list into an
 * ordered, capped list of suggestions. The catalogue cases use fixed strings only. The bundle test
 * writes real application folders with XML, binary or no Info.plist into a temporary home. The
 * advice tests size nodes in multiples of the library's own thresholds, so each cut-off is tested
 * exactly at its value and just under it.
 */
#include "BrennCore/Disks/DiskAdvice.h"

#include "Platform/PropertyList.h"
#include "Support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace ulmar;
using DiskUsage::Action;
using DiskUsage::Safety;

namespace disk_advice_tests {

namespace fs = std::filesystem;
constexpr std::int64_t MiB = 1048576;

TEST(DiskAdviceTests, CatalogueRulesInOrder) {
    // The same string is passed as the home argument of every classify call in this test, so the
    // paths built on it are judged by their place inside that home.
    const std::string h = "/home/u";
    struct Case {
        std::string path;
        std::string what;
        Safety safety;
        Action::Case action;
    };
    using C = Action::Case;
    // Neighbouring cases pin where a rule stops matching. "/System" and "/Applications" get their
    // own kind only as exact paths, so "/System/Library" and "/Applications/Utilities" fall to
    // "Your files". Everything below a ".Trash" folder is still Trash. Extensions match without
    // regard to case (".DMG", ".QCOW2"), yet "docker.raw" in lower case is only "Your files". A
    // ".dmg" inside an app bundle in Downloads is classified as Downloads, like the bundle, not as
    // an installer.
    const Case cases[] = {
        {"/System", "Linux, swap, snapshots, other users and the folders not counted", Safety::keep,
         C::settings},
        {"/System/Library", "Your files", Safety::review, C::reveal},
        {h + "/.Trash", "Trash", Safety::safe, C::reveal},
        {h + "/.Trash/old.zip", "Trash", Safety::safe, C::reveal},
        {"/Volumes/Data/.Trashes", "Trash", Safety::safe, C::reveal},
        {h + "/.npm", "npm cache", Safety::safe, C::cleanup},
        {h + "/.config", "Data of a command-line tool (hidden folder)", Safety::review, C::reveal},
        {h + "/Library/Developer/Xcode/DerivedData", "Xcode build data", Safety::safe, C::cleanup},
        {h + "/code/app/DerivedData", "Build folder of a project", Safety::safe, C::cleanup},
        {h + "/code/web/node_modules", "Build folder of a project", Safety::safe, C::cleanup},
        {h + "/Library/Caches/com.example.editor", "Cache", Safety::safe, C::cleanup},
        {h + "/Library/Logs", "Logs", Safety::safe, C::reveal},
        {h + "/Library/Preferences", "Settings and system data of your account", Safety::keep,
         C::reveal},
        {h + "/Library", "Settings and system data of your account", Safety::keep, C::reveal},
        {h + "/Library/Application Support/MobileSync/Backup", "iPhone and iPad backups",
         Safety::review, C::reveal},
        {h + "/Library/Application Support/Foo", "App data", Safety::keep, C::reveal},
        {h + "/Library/Containers/x", "App data (sandboxed apps)", Safety::keep, C::reveal},
        {h + "/Library/Mobile Documents", "iCloud Drive", Safety::keep, C::settings},
        {h + "/Library/CloudStorage/Drive", "Cloud drive (Google Drive, OneDrive, Dropbox…)",
         Safety::keep, C::reveal},
        {h + "/Pictures/Photos Library.photoslibrary", "Photos library", Safety::keep, C::reveal},
        {h + "/Music/Music/Media", "Music library", Safety::keep, C::reveal},
        {h + "/Music", "Your files", Safety::review, C::reveal},
        {"/Applications", "Apps", Safety::review, C::reveal},
        {"/Applications/Utilities", "Your files", Safety::review, C::reveal},
        {h + "/Downloads/Tool.DMG", "Installer", Safety::safe, C::reveal},
        {h + "/Downloads/Tool.app", "Downloads", Safety::review, C::reveal},
        {h + "/Downloads/Tool.app/Contents/Resources/x.dmg", "Downloads", Safety::review,
         C::reveal},
        {h + "/Movies/old.sparsebundle", "Time Machine backups", Safety::keep, C::reveal},
        {h + "/vm/docker.raw", "Your files", Safety::review, C::reveal},
        {h + "/vm/Docker.raw", "Virtual machine disk", Safety::review, C::reveal},
        {h + "/vm/disk.QCOW2", "Virtual machine disk", Safety::review, C::reveal},
        {"/data/.Spotlight-V100", "Disk index kept by macOS", Safety::keep, C::none},
        {h + "/Pictures/cat.lrcat",
         "Database or library of an app (DEVONthink, Lightroom, Final Cut…)", Safety::keep,
         C::reveal},
        {h + "/Downloads/notes.txt", "Downloads", Safety::review, C::reveal},
    };
    // The path is streamed into every failure message, so a failing row of the table names itself.
    for (const auto& c : cases) {
        auto kind = DiskUsage::classify(c.path, h);
        EXPECT_EQ(kind.what, c.what) << c.path;
        EXPECT_EQ(kind.safety, c.safety) << c.path;
        EXPECT_EQ(kind.action.kind, c.action) << c.path;
        // For reveal actions the value is the classified path itself; the other action kinds carry
        // other values, which are checked separately below.
        if (c.action == C::reveal) {
            EXPECT_EQ(kind.action.value, c.path);
        }
    }
    // Action compares equal by kind and value together, so this checks that the logs folder is
    // revealed at its own path.
    auto logs = DiskUsage::classify(h + "/Library/Logs", h);
    EXPECT_EQ(logs.action, Action::reveal(h + "/Library/Logs"));
    // The Russian description of iCloud Drive is the same name as the English one, and its
    // settings action points at DiskUsage::accountSettingsURL rather than at the folder.
    auto icloud = DiskUsage::classify(h + "/Library/Mobile Documents", h);
    EXPECT_EQ(icloud.whatRu, "iCloud Drive");
    EXPECT_EQ(icloud.action, Action::settings(DiskUsage::accountSettingsURL));
    // Any folder under Library/Caches shares this cache advice in both languages, not only the
    // cache named in the table.
    auto cache = DiskUsage::classify(h + "/Library/Caches/x", h);
    EXPECT_EQ(cache.how, "Apps rebuild their caches. Clean up removes the developer ones; others: "
                         "quit the app, then move the folder to the Trash.");
    EXPECT_EQ(cache.howRu, "Программы пересоздают кэш сами. Кэши разработки удаляет «Очистка»; "
                           "остальные — закройте программу и перенесите папку в Корзину.");
}

TEST(DiskAdviceTests, ApplicationBundlesByTheirIdentifier) {
    // The temporary folder is passed as the home, so classify treats its Applications subfolder as
    // the home's applications folder.
    test::TempFolder home;
    auto apps = home / "Applications";
    // Makes Name.app/Contents and returns the bundle folder; no Info.plist is written here.
    auto bundle = [&](const std::string& name) {
        fs::create_directories(apps / name / "Contents");
        return apps / name;
    };
    auto xmlSafari = bundle("Safari.app");
    // A property-list dictionary holding only the bundle identifier, written out below as XML
    // text.
    platform::PlistDict info{{"CFBundleIdentifier", std::string("com.apple.Safari")}};
    home.write("Applications/Safari.app/Contents/Info.plist",
               platform::xmlPropertyList(platform::PlistValue(info)));
    auto binarySafari = bundle("Safari Binary.app");
    // This fixture is a binary property list; ULMAR_FIXTURES_DIR is a macro holding the path of
    // the fixtures folder.
    fs::copy_file(std::string(ULMAR_FIXTURES_DIR) + "/disks/protected-binary-Info.plist",
                  binarySafari / "Contents/Info.plist");
    // In this fixture the bundle identifier is stored as a number rather than a string.
    auto numberID = bundle("Number.app");
    fs::copy_file(std::string(ULMAR_FIXTURES_DIR) + "/disks/number-id-binary-Info.plist",
                  numberID / "Contents/Info.plist");
    auto plain = bundle("Editor.app");
    auto h = home.path().string();
    // The identifier is read from the XML and the binary property list alike; with either one the
    // bundle is kept and offers no action, not even uninstall.
    for (const auto& path : {xmlSafari, binarySafari}) {
        auto kind = DiskUsage::classify(path.string(), h);
        EXPECT_EQ(kind.safety, Safety::keep) << path;
        EXPECT_EQ(kind.action, Action::none());
    }
    // An identifier that is not a string and a bundle with no Info.plist both fall back to the
    // generic "App" kind, whose action uninstalls the bundle at its own path.
    for (const auto& path : {numberID, plain}) {
        auto kind = DiskUsage::classify(path.string(), h);
        EXPECT_EQ(kind.what, "App") << path;
        EXPECT_EQ(kind.action, Action::uninstall(path.string()));
    }
    // An ".app" folder outside an Applications folder is not treated as an application.
    EXPECT_EQ(DiskUsage::classify(h + "/Apps/Tool.app", h).what, "Your files");
}

// Names the node by the text after the last slash, so "/home/u" is named "u" and "/" gets an empty
// name. Bytes are set directly, not summed from the children.
DiskUsage::Node node(std::string path, std::int64_t bytes,
                     std::vector<DiskUsage::Node> children = {}) {
    DiskUsage::Node n;
    n.name = path.substr(path.rfind('/') + 1);
    n.path = std::move(path);
    n.bytes = bytes;
    n.children = std::move(children);
    return n;
}

// Wraps a root node and a big-file list into a report on the volume "/"; the other report fields
// keep their defaults.
DiskUsage::Report report(DiskUsage::Node root, std::vector<DiskUsage::BigFile> bigFiles = {}) {
    DiskUsage::Report r;
    r.volume.path = "/";
    r.root = std::move(root);
    r.bigFiles = std::move(bigFiles);
    return r;
}

// One case sits at each threshold and one a byte under it. ".npm" at exactly smallestAdvisedFolder
// is advised, while ".cargo/registry" one byte short is not. "film.mkv" and "small.mkv" do the
// same against smallestAdvisedFile.
TEST(DiskAdviceTests, SelectionThresholdsAndContainers) {
    const std::string h = "/home/u";
    const std::int64_t limit = DiskUsage::smallestAdvisedFolder;
    auto r = report(
        node("/", 100 * limit,
             {node(h, 50 * limit,
                   {node(h + "/.npm", limit), node(h + "/.cargo/registry", limit - 1),
                    node(h + "/Library", 10 * limit,
                         {node(h + "/Library/Caches", 2 * limit),
                          node(h + "/Library/Application Support", 3 * limit,
                               {node(h + "/Library/Application Support/Big", 3 * limit)})})}),
              node("/Applications", 5 * limit,
                   {node("/Applications/Utilities", 2 * limit,
                         {node("/Applications/Utilities/Tool.app", 2 * limit)})})}),
        {{h + "/.npm/inside.tgz", 4 * limit, {}},
         {h + "/film.mkv", DiskUsage::smallestAdvisedFile, {}},
         {h + "/small.mkv", DiskUsage::smallestAdvisedFile - 1, {}},
         {h + "/Library/Mail/huge", 8 * limit, {}}});
    // The third argument caps how many suggestions come back; 30 is more than this tree can fill.
    auto list = DiskUsage::advice(r, h, 30);
    std::vector<std::string> paths;
    for (const auto& a : list)
        paths.push_back(a.path);
    // A bundle deeper in /Applications is still an application; the covered file, the small one
    // and the one the catalogue keeps are left out.
    std::vector<std::string> expected{h + "/Library/Caches", h + "/.npm", h + "/film.mkv",
                                      "/Applications/Utilities/Tool.app",
                                      h + "/Library/Application Support/Big"};
    // Safe entries lead, larger first, so Caches at 2 limits comes before ".npm" at 1. The kept
    // "Big" comes last although it is the largest. The folders that only contain advised entries
    // (home, Library, Application Support, /Applications, Utilities) are not listed themselves.
    EXPECT_EQ(paths, expected);
}

TEST(DiskAdviceTests, YourFilesRemaindersUninstallCapAndLimit) {
    const std::string h = "/home/u";
    const std::int64_t GB = 1'000'000'000;
    // Builds home (10 GB) holding Projects (5 GB), which holds Sub (4 GB), which holds a
    // node_modules of the given size, so only the innermost size changes between calls.
    auto withInner = [&](std::int64_t inner) {
        return report(node(h, 10 * GB,
                           {node(h + "/Projects", 5 * GB,
                                 {node(h + "/Projects/Sub", 4 * GB,
                                       {node(h + "/Projects/Sub/node_modules", inner)})})}));
    };
    // With 3 GB in node_modules, that build folder is advised, and Projects is advised for what is
    // left of it: 5 GB minus the 3 GB already advised below gives the 2 GB checked here.
    auto two = DiskUsage::advice(withInner(3 * GB), h, 30);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].path, h + "/Projects/Sub/node_modules");
    EXPECT_EQ(two[1].path, h + "/Projects");
    EXPECT_EQ(two[1].bytes, 2 * GB);
    auto one = DiskUsage::advice(withInner(4'800'000'000), h, 30);
    ASSERT_EQ(one.size(), 1u); // the 200 MB remainder is too small

    // Ten bundles sized from 20 GB for App0 down to 11 GB for App9.
    std::vector<DiskUsage::Node> bundles;
    for (int i = 0; i < 10; ++i)
        bundles.push_back(node("/Applications/App" + std::to_string(i) + ".app", (20 - i) * GB));
    auto apps = DiskUsage::advice(
        report(node("/", 200 * GB, {node("/Applications", 200 * GB, bundles)})), h, 30);
    // Uninstall suggestions stop at eight, taken largest first. App7 at 13 GB is the last one, and
    // App8 and App9 are dropped although the overall limit of 30 is far off.
    ASSERT_EQ(apps.size(), 8u);
    EXPECT_EQ(apps.back().path, "/Applications/App7.app");

    // Twenty safe caches of 1 to 20 GB and twenty kept Mail folders of 100 to 119 GB, forty
    // candidates against a limit of 30.
    std::vector<DiskUsage::Node> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(node(h + "/Library/Caches/c" + std::to_string(i), (i + 1) * GB));
    for (int i = 0; i < 20; ++i)
        many.push_back(node(h + "/Library/Mail/m" + std::to_string(i), (i + 100) * GB));
    auto limited = DiskUsage::advice(report(node(h + "/Library", 1000 * GB, many)), h, 30);
    // Safety ranks before size. All twenty caches come first, from 20 GB down to 1 GB, then the
    // ten largest Mail folders starting at 119 GB. The cap of 30 therefore cuts kept folders that
    // are each larger than any cache.
    ASSERT_EQ(limited.size(), 30u);
    EXPECT_EQ(limited[0].kind.safety, Safety::safe);
    EXPECT_EQ(limited[0].bytes, 20 * GB);
    EXPECT_EQ(limited[19].bytes, 1 * GB);
    EXPECT_EQ(limited[20].kind.safety, Safety::keep);
    EXPECT_EQ(limited[20].bytes, 119 * GB);

    // A folder under a privacy lock is not advised, even a 5 GB cache that would otherwise be safe
    // to clean.
    auto locked = node(h + "/Library/Caches", 5 * GB);
    locked.lock = DiskUsage::Lock::privacy;
    EXPECT_TRUE(DiskUsage::advice(report(node(h, 5 * GB, {locked})), h, 30).empty());
}

} // namespace disk_advice_tests
