/*
 * Exercises Shelf, a list of path items that each carry an added date and a pin flag, plus the
 * file actions run on them. The list tests cover the whole cycle: add standardizes paths and
 * stamps times, arrange orders them for display, setPinned, remove and clearUnpinned edit, and
 * save and load keep the list as JSON in an owner-only file. The action tests drive makeArchive
 * through an external archiver named by path, and makePDF and compressImages through a
 * caller-supplied ImageWork. They check the output names picked by freeURL and the ActionError
 * each failure returns. A last test checks how recentScreenshots filters by name, type and time.
 */
#include "BrennCore/Shelf/Shelf.h"

#include "Support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utime.h>

using namespace ulmar;
namespace fs = std::filesystem;

namespace {

// A fixed date in seconds since 1970; the spacing checks below add millisecond offsets to it.
const Date now{1'800'000'000};

ShelfItem item(std::string path, double added, bool pinned = false) {
    return {std::move(path), Date{added}, pinned};
}

std::vector<std::string> paths(const std::vector<ShelfItem>& items) {
    std::vector<std::string> result;
    for (const auto& i : items)
        result.push_back(i.path);
    return result;
}

// A presence filter that accepts every path, so arrange keeps all items.
bool anything(const std::string&) {
    return true;
}

} // namespace

TEST(ShelfList, FileKeepsSortedKeysWholeSecondsAndIsOwnerOnlyFromTheStart) {
    test::TempFolder store;
    auto file = Shelf::fileURL(store.path() / "sub");
    // The 0.7 fraction is dropped on save, slashes in the path are escaped and keys are sorted.
    Shelf::save({item("/w/a.png", 1'800'000'000.7, true)}, file);
    EXPECT_EQ(test::readText(file),
              R"([{"added":"2027-01-15T08:00:00Z","path":"\/w\/a.png","pinned":true}])");
    // A file written fresh under the new sub folder has mode 0600.
    EXPECT_EQ(test::permissions(file), 0600u);
    // A file left wider by an older writer is narrowed by the replacement, not by a chmod.
    ::chmod(file.c_str(), 0644);
    // Saving writes a replacement file, which brings the mode back to 0600. An empty list loads
    // back as empty.
    Shelf::save({}, file);
    EXPECT_EQ(test::permissions(file), 0600u);
    auto loaded = Shelf::load(file);
    EXPECT_TRUE(loaded.empty());
}

TEST(ShelfList, LoadReadsAnyDamageAsEmpty) {
    test::TempFolder store;
    auto file = store / "revur-shelf.json";
    Shelf::save({item("/w/a", now.secondsSince1970)}, file);
    EXPECT_EQ(Shelf::load(file), std::vector<ShelfItem>{item("/w/a", now.secondsSince1970)});
    // These texts fail in turn through a missing pinned field, an object instead of an array, text
    // that is not JSON, and a number where a date string belongs. Any one of them empties the
    // whole list rather than just dropping an item.
    for (const char* text : {R"([{"added":"2027-01-15T08:00:00Z","path":"/w/a"}])", "{}",
                             "not json", R"([{"added":1,"path":"/w/a","pinned":false}])"}) {
        store.write("revur-shelf.json", text);
        EXPECT_TRUE(Shelf::load(file).empty()) << text;
    }
    fs::remove(file);
    // A folder standing at the file's path, and a missing file, both load as empty.
    fs::create_directory(file);
    EXPECT_TRUE(Shelf::load(file).empty());
    EXPECT_TRUE(Shelf::load(store / "missing.json").empty());
}

TEST(ShelfList, AddSpacesEntriesByMillisecondsAndSkipsTheRoot) {
    // The root is dropped and the trailing slash is stripped. Each kept path gets now plus 1 ms
    // times its input position, so "/w/c", third in the input, gets +0.002 even though the root
    // before it was skipped.
    auto items = Shelf::add({"/w/a", "/", "/w/c/"}, {}, now);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], item("/w/a", now.secondsSince1970));
    EXPECT_EQ(items[1], item("/w/c", now.secondsSince1970 + 0.002));
    // arrange puts the newest item first.
    EXPECT_EQ(paths(Shelf::arrange(items, anything)), (std::vector<std::string>{"/w/c", "/w/a"}));
}

TEST(ShelfList, SameSecondAfterReadingBackKeepsStoredOrder) {
    test::TempFolder store;
    auto file = store / "revur-shelf.json";
    // Saving keeps whole seconds only, so after loading all three share one date. For such ties
    // arrange keeps the stored order instead of reversing it.
    Shelf::save(Shelf::add({"/w/a", "/w/b", "/w/c"}, {}, now), file);
    EXPECT_EQ(paths(Shelf::arrange(Shelf::load(file), anything)),
              (std::vector<std::string>{"/w/a", "/w/b", "/w/c"}));
}

TEST(ShelfList, PathsAreStandardizedEverywhere) {
    // standardPath resolves ".." and ".", drops a trailing slash, keeps "/.." at the root and
    // anchors relative paths at the current directory.
    EXPECT_EQ(Shelf::standardPath("/Users/me/Desktop/../Desktop/x.png/"),
              "/Users/me/Desktop/x.png");
    EXPECT_EQ(Shelf::standardPath("/w/./a"), "/w/a");
    EXPECT_EQ(Shelf::standardPath("/.."), "/");
    EXPECT_EQ(Shelf::standardPath("rel"), (fs::current_path() / "rel").string());
    auto items = Shelf::add({"/Users/me/Desktop/../Desktop/x.png/"}, {}, now);
    EXPECT_EQ(paths(items), std::vector<std::string>{"/Users/me/Desktop/x.png"});
    // setPinned and remove standardize their argument too, so paths spelled differently still
    // match the stored item.
    items = Shelf::setPinned("/Users/me/./Desktop/x.png", true, items);
    EXPECT_TRUE(items[0].pinned);
    EXPECT_TRUE(Shelf::remove("/Users/me/Desktop/x.png/", items).empty());
    // A path that standardizes to the root is rejected, and so is one with an embedded NUL byte;
    // the explicit length 6 keeps the NUL in the string.
    EXPECT_TRUE(Shelf::add({"/w/.."}, {}, now).empty());
    EXPECT_TRUE(Shelf::add({std::string("/w/a\0b", 6)}, {}, now).empty());
}

TEST(ShelfList, ReAddingKeepsThePinAndMakesItNewest) {
    std::vector<ShelfItem> items = {item("/w/p", 10, true), item("/w/q", 20, true),
                                    item("/w/u", 30)};
    // The repeated path appears once. It moves to the end with the stamp of its second input
    // position, now + 0.001, and keeps its pin.
    items = Shelf::add({"/w/p", "/w/p"}, items, now);
    EXPECT_EQ(paths(items), (std::vector<std::string>{"/w/q", "/w/u", "/w/p"}));
    EXPECT_TRUE(items.back().pinned);
    EXPECT_EQ(items.back().added, now + 0.001);
    // arrange puts pinned items before unpinned ones and the newest first within each group: p at
    // now, q at 20, then u.
    EXPECT_EQ(paths(Shelf::arrange(items, anything)),
              (std::vector<std::string>{"/w/p", "/w/q", "/w/u"}));
}

TEST(ShelfList, CapKeepsTheNewest24UnpinnedAndEveryPinned) {
    std::vector<ShelfItem> items;
    // Thirty items dated 100 to 129, the first two pinned.
    for (int i = 0; i < 30; ++i)
        items.push_back(item("/w/" + std::to_string(i), 100 + i, i < 2));
    // Adding nothing still applies the cap: the 2 pinned items plus the newest 24 unpinned ones
    // (/w/6 to /w/29) make 26. Stored order is kept, so index 2 is /w/6.
    auto capped = Shelf::add({}, items, now);
    EXPECT_EQ(capped.size(), 26u);
    EXPECT_EQ(capped[0].path, "/w/0");
    EXPECT_EQ(capped[2].path, "/w/6");
    // One more unpinned item pushes out the oldest unpinned one, /w/6, and keeps the count at 26.
    capped = Shelf::add({"/w/new"}, capped, now);
    EXPECT_EQ(capped.size(), 26u);
    EXPECT_EQ(capped[2].path, "/w/7");
    EXPECT_EQ(capped.back().path, "/w/new");
}

TEST(ShelfList, ArrangeFiltersAndClearKeepsPinned) {
    std::vector<ShelfItem> items = {item("/w/a", 1), item("/w/b", 3, true), item("/w/c", 2),
                                    item("/w/gone", 9)};
    // Paths the predicate rejects are left out of the arranged list.
    auto arranged = Shelf::arrange(items, [](const std::string& p) { return p != "/w/gone"; });
    EXPECT_EQ(paths(arranged), (std::vector<std::string>{"/w/b", "/w/c", "/w/a"}));
    // Only pinned items survive, and a list with no pins clears to empty.
    EXPECT_EQ(paths(Shelf::clearUnpinned(items)), std::vector<std::string>{"/w/b"});
    EXPECT_TRUE(Shelf::clearUnpinned({item("/w/a", 1)}).empty());
}

TEST(ShelfActions, FreeNamesCountUpThenFallBackToAUUID) {
    std::set<std::string> taken = {"/w/Report.zip", "/w/Report 2.zip"};
    auto test = [&](const std::string& p) { return taken.contains(p); };
    // A free path comes back unchanged. A taken name counts up from " 2" before the extension, so
    // Report.zip and Report 2.zip being taken gives Report 3.zip.
    EXPECT_EQ(Shelf::freeURL("/w/Other.zip", test), fs::path("/w/Other.zip"));
    EXPECT_EQ(Shelf::freeURL("/w/Report.zip", test), fs::path("/w/Report 3.zip"));
    // When every candidate is taken, the name falls back to a 36-character stem in the same folder
    // with the same extension.
    auto full = Shelf::freeURL("/w/x.png", [](const std::string&) { return true; });
    EXPECT_EQ(full.parent_path(), fs::path("/w"));
    EXPECT_EQ(full.extension(), ".png");
    EXPECT_EQ(full.stem().string().size(), 36u);
}

TEST(ShelfActions, ImagesAreKnownByExtension) {
    // The extension match ignores case. A bare "png" with no dot, and a path with no extension, do
    // not count.
    for (const char* p : {"a.png", "B.JPG", "photo.heic", "IMG.CR2", "s.webp"})
        EXPECT_TRUE(Shelf::isImage(p)) << p;
    for (const char* p : {"notes.txt", "clip.mov", "png", "/w/noext"})
        EXPECT_FALSE(Shelf::isImage(p)) << p;
}

namespace {

/// A stand-in archiver: writes its arguments, one a line, to args.txt in its working folder
/// and the archive file; fails with a message when the first name is "fail".
struct FakeZip {
    // The struct owns the folder that holds the script, so the script lives exactly as long as the
    // struct.
    test::TempFolder tools;
    fs::path path;
    FakeZip() {
        // args.txt is written relative to the working folder. The tests read it from the items'
        // folder, which shows makeArchive runs the tool there. The fourth argument is the archive
        // path and the sixth the first item name, and the error message is padded with spaces.
        path = tools.write("zip", "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
                                  "if [ \"$6\" = fail ]; then echo '  zip error: nothing  ' >&2; "
                                  "echo partial > \"$4\"; exit 12; fi\n"
                                  "echo zip > \"$4\"\n");
        // Without execute permission the archiver could not be run and every archive would fail.
        fs::permissions(path, fs::perms::owner_all);
    }
};

} // namespace

TEST(ShelfActions, ArchiveNamesAndPlainArguments) {
    FakeZip zip;
    test::TempFolder w;
    w.write("Report.key", "k");
    w.write("-rf", "x");
    w.write("it's here.txt", "x");
    Shelf::ArchiveTool tool{zip.path.string(), 10};

    // A single item's archive is named after its stem in the same folder, and a second run counts
    // up to " 2".
    auto one = Shelf::makeArchive({(w / "Report.key").string()}, tool);
    ASSERT_TRUE(one.ok()) << one.error->text;
    EXPECT_EQ(one.file, w / "Report.zip");
    EXPECT_EQ(Shelf::makeArchive({(w / "Report.key").string()}, tool).file, w / "Report 2.zip");

    // Two items get Archive.zip. The tool receives -r -q -y, the archive path, then "--" and bare
    // names relative to the folder, so "-rf" is not read as an option and the quote passes through
    // unchanged.
    auto two = Shelf::makeArchive({(w / "-rf").string(), (w / "it's here.txt").string()}, tool);
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two.file, w / "Archive.zip");
    EXPECT_EQ(test::readText(w / "args.txt"),
              "-r\n-q\n-y\n" + (w / "Archive.zip").string() + "\n--\n-rf\nit's here.txt\n");

    w.write("a.tar.gz", "x");
    // Only the last extension is replaced, so a.tar.gz gives a.tar.zip.
    EXPECT_EQ(Shelf::makeArchive({(w / "a.tar.gz").string()}, tool).file, w / "a.tar.zip");
}

TEST(ShelfActions, ArchiveErrors) {
    FakeZip zip;
    test::TempFolder w;
    Shelf::ArchiveTool tool{zip.path.string(), 10};
    EXPECT_EQ(Shelf::makeArchive({}, tool).error, Shelf::ActionError::nothing());
    // Items in different folders are refused as differentFolders.
    EXPECT_EQ(Shelf::makeArchive({"/w/a", "/w/sub/b"}, tool).error,
              Shelf::ActionError::differentFolders());
    w.write("fail", "x");
    auto failed = Shelf::makeArchive({(w / "fail").string()}, tool);
    // The error text is the tool's stderr with its padding trimmed, and the partial archive the
    // failing run wrote is not left behind.
    EXPECT_EQ(failed.error, Shelf::ActionError::failed("zip error: nothing"));
    EXPECT_FALSE(fs::exists(w / "fail.zip"));
    // An archiver path with nothing at it gives a failed error.
    auto missing = Shelf::makeArchive({(w / "x").string()}, {(w / "no-zip").string(), 10});
    EXPECT_EQ(missing.error->kind, Shelf::ActionError::Kind::failed);
}

namespace {

// info answers from the known map, writePDF writes a file and records its pages unless canOpen is
// off, and writeScaled records where the copy went.
struct FakeImages : Shelf::ImageWork {
    std::map<fs::path, Info> known;
    std::vector<Page> pages;
    bool canOpen = true;
    fs::path scaledTo;
    std::optional<Info> info(const fs::path& image) override {
        auto it = known.find(image);
        if (it == known.end()) return std::nullopt;
        return it->second;
    }
    std::optional<int> writePDF(const fs::path& pdf, const std::vector<Page>& p) override {
        if (!canOpen) return std::nullopt;
        std::ofstream(pdf) << "%PDF";
        pages = p;
        return static_cast<int>(p.size());
    }
    bool writeScaled(const fs::path&, const fs::path& copy, int, double) override {
        scaledTo = copy;
        return true;
    }
};

} // namespace

TEST(ShelfActions, PDFPagesFollowTheImagesDPI) {
    test::TempFolder w;
    FakeImages images;
    // Pages follow the DPI: 2480 × 72 / 300 = 595.2 and 3508 × 72 / 300 = 841.92 points. The scan
    // with DPI 0 keeps its pixel size.
    images.known[w / "photo.heic"] = {2480, 3508, 300};
    images.known[w / "scan.png"] = {2480, 3508, 0};
    auto result = Shelf::makePDF(
        {(w / "photo.heic").string(), (w / "notes.txt").string(), (w / "scan.png").string()},
        images);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.file, w / "photo.pdf");
    ASSERT_EQ(images.pages.size(), 2u);
    EXPECT_NEAR(images.pages[0].width, 595.2, 1e-9);
    EXPECT_NEAR(images.pages[0].height, 841.92, 1e-9);
    EXPECT_EQ(images.pages[1].width, 2480);

    EXPECT_EQ(Shelf::makePDF({"/w/notes.txt"}, images).error, Shelf::ActionError::nothing());
    // An image with no readable info counts as nothing to do, and no PDF file is left behind.
    auto unreadable = Shelf::makePDF({(w / "gone.png").string()}, images);
    EXPECT_EQ(unreadable.error, Shelf::ActionError::nothing());
    EXPECT_FALSE(fs::exists(w / "gone.pdf"));
    // A writePDF failure becomes failed("cannot write").
    images.canOpen = false;
    EXPECT_EQ(Shelf::makePDF({(w / "scan.png").string()}, images).error,
              Shelf::ActionError::failed("cannot write"));
}

TEST(ShelfActions, SmallerCopyNamesAndNothingToDo) {
    test::TempFolder w;
    FakeImages images;
    images.known[w / "shot.png"] = {4000, 3000, 0};
    images.known[w / "small.png"] = {1600, 900, 0};
    // With the fourth Info field false, the smaller copy is written as a .jpg instead of keeping
    // the raw extension.
    images.known[w / "IMG.CR2"] = {6000, 4000, 0, false};
    // The copy is named stem, space, then the size. small.png, already 1600 wide, a non-image file
    // and an image with no info all report nothing to do.
    auto shot = Shelf::compressImages((w / "shot.png").string(), 1600, images);
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(shot.file, w / "shot 1600.png");
    EXPECT_EQ(Shelf::compressImages((w / "IMG.CR2").string(), 1600, images).file,
              w / "IMG 1600.jpg");
    EXPECT_EQ(Shelf::compressImages((w / "small.png").string(), 1600, images).error,
              Shelf::ActionError::nothing());
    EXPECT_EQ(Shelf::compressImages((w / "notes.txt").string(), 1600, images).error,
              Shelf::ActionError::nothing());
    EXPECT_EQ(Shelf::compressImages((w / "gone.png").string(), 1600, images).error,
              Shelf::ActionError::nothing());
}

TEST(ShelfScreenshots, NewestCapturesOfTheLastDay) {
    test::TempFolder shots;
    // Taken before the files are written, so every file's time is at or after this reference.
    Date made = Date::now();
    for (int i = 0; i < 5; ++i)
        shots.write("Screenshot " + std::to_string(i) + ".png", "x");
    shots.write("photo.png", "x");
    shots.write(".Screenshot hidden.png", "x");
    shots.write("Screenshot clip.mov", "x");
    fs::create_directory(shots / "Screenshot dir.png");

    // Only regular, non-hidden .png files whose names start with "Screenshot " count: five here.
    // The limit of 4 cuts them down.
    auto found = Shelf::recentScreenshots(shots.path(), made, 4);
    EXPECT_EQ(found.size(), 4u);
    for (const auto& p : found)
        EXPECT_EQ(fs::path(p).filename().string().rfind("Screenshot ", 0), 0u) << p;
    // Files from up to 23 hours before the reference count, 25 hours is too old, and files newer
    // than the reference (two minutes earlier) are left out.
    EXPECT_EQ(Shelf::recentScreenshots(shots.path(), made + 23 * 3600, 10).size(), 5u);
    EXPECT_TRUE(Shelf::recentScreenshots(shots.path(), made + 25 * 3600, 10).empty());
    EXPECT_TRUE(Shelf::recentScreenshots(shots.path(), made - 120, 10).empty());
    // A missing folder yields an empty list.
    EXPECT_TRUE(Shelf::recentScreenshots(shots / "missing", made, 4).empty());
}
