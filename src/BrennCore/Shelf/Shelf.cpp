/*
 * Keeps the shelf, a list of absolute file paths with an added time and a pin flag, stored as JSON
 * next to the store. The list functions take the vector by value and return the changed copy, so
 * callers load, change and save. add caps the unpinned entries at unpinnedCap and never drops
 * pinned ones, and arrange filters and orders the list for display. The file actions build a zip,
 * a PDF or a scaled copy next to their inputs; each picks an unused name through freeURL and
 * reports an ActionResult. The last part finds today's screenshots in the desktop's screenshot
 * folder.
 */
#include "BrennCore/Shelf/Shelf.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Defaults.h"
#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/ProgramRunner.h"
#include "Platform/SecureRandom.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmar {

namespace fs = std::filesystem;

std::string ShelfItem::name() const {
    // The last path component, e.g. "report.pdf" for "/home/u/report.pdf".
    return fs::path(path).filename().string();
}

namespace Shelf {

namespace {

// A shelf of a few dozen entries is a few kilobytes; anything far larger is not ours.
constexpr std::size_t fileLimit = 4u << 20;

// A path with a NUL is refused everywhere, because c_str would cut it short and a different path
// would be tested.
bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

std::string lowerASCII(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension without its dot: "a.tar.gz" gives "gz". A name with no extension gives "", and so
// does ".bashrc", whose leading dot belongs to the stem.
std::string extensionOf(const fs::path& path) {
    auto ext = path.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

ActionResult success(fs::path file) {
    return {std::move(file), std::nullopt};
}

ActionResult failure(ActionError error) {
    return {{}, std::move(error)};
}

// A plain function to pass where a PathTest is expected.
bool existsAt(const std::string& path) {
    return exists(path);
}

} // namespace

fs::path fileURL(const fs::path& store) {
    return store / "revur-shelf.json";
}

std::vector<ShelfItem> load(const fs::path& file) {
    // A missing file, one over fileLimit, or one that does not decode all give an empty shelf.
    auto bytes = platform::readFile(file, fileLimit);
    if (!bytes) return {};
    return BrennStore::coder.decode<std::vector<ShelfItem>>(*bytes).value_or(
        std::vector<ShelfItem>{});
}

void save(const std::vector<ShelfItem>& items, const fs::path& file) {
    BrennStore::createFolders(file.parent_path());
    auto bytes = BrennStore::coder.encode(items);
    // When encoding fails, nothing is written and the old file stays as it was.
    if (!bytes) return;
    // Owner-only from the first byte: the new file is made with the mode, never widened later.
    platform::writeFileAtomically(file, *bytes, {.mode = 0600, .keepMode = false});
}

bool exists(const std::string& path) {
    // stat follows symlinks, so a dangling link counts as missing.
    if (path.empty() || hasNul(path)) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<ShelfItem> arrange(std::vector<ShelfItem> items, const PathTest& test) {
    // Entries whose path fails the test are dropped. Pinned entries come first, then newest added;
    // stable sorting keeps the input order for equal times.
    std::erase_if(items, [&](const ShelfItem& item) { return !test(item.path); });
    std::stable_sort(items.begin(), items.end(), [](const ShelfItem& a, const ShelfItem& b) {
        if (a.pinned != b.pinned) return a.pinned;
        return a.added > b.added;
    });
    return items;
}

std::string standardPath(const std::string& path) {
    fs::path full(path);
    // A relative path is made absolute against the current folder when that folder can be read;
    // otherwise it stays relative and add rejects it.
    if (full.is_relative()) {
        std::error_code error;
        auto here = fs::current_path(error);
        if (!error) full = here / full;
    }
    // Normalizing is lexical, with no disk access, and trailing slashes are cut except for the
    // root. With the current folder "/home/u", "docs/./a/../b/" becomes "/home/u/docs/b".
    auto text = full.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::vector<ShelfItem> add(const std::vector<std::string>& paths, std::vector<ShelfItem> items,
                           Date now) {
    // Each path replaces any existing entry for it and keeps its pin. Its added time is offset by
    // i/1000 s, so at now 100 three paths get 100, 100.001 and 100.002, and later paths rank
    // newer. A path repeated in the input ends up with its last time.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (hasNul(paths[i])) continue;
        auto path = standardPath(paths[i]);
        // Skips paths still relative, because the current folder was unknown, and the root itself.
        if (path.empty() || path.front() != '/' || path == "/") continue;
        auto found = std::find_if(items.begin(), items.end(),
                                  [&](const ShelfItem& item) { return item.path == path; });
        bool pinned = found != items.end() && found->pinned;
        std::erase_if(items, [&](const ShelfItem& item) { return item.path == path; });
        items.push_back({path, now + static_cast<double>(i) / 1000, pinned});
    }
    // Only the unpinnedCap newest unpinned entries survive. Their paths are copied into a set
    // before erase_if runs, because erasing invalidates these pointers.
    std::vector<const ShelfItem*> unpinned;
    for (const auto& item : items)
        if (!item.pinned) unpinned.push_back(&item);
    std::stable_sort(unpinned.begin(), unpinned.end(),
                     [](const ShelfItem* a, const ShelfItem* b) { return a->added > b->added; });
    std::set<std::string> kept;
    for (std::size_t i = 0; i < unpinned.size() && i < unpinnedCap; ++i)
        kept.insert(unpinned[i]->path);
    std::erase_if(items,
                  [&](const ShelfItem& item) { return !item.pinned && !kept.contains(item.path); });
    return items;
}

std::vector<ShelfItem> remove(const std::string& path, std::vector<ShelfItem> items) {
    // The path is standardized the same way add stores it, so "./x" and "/cwd/x" match the same
    // entry.
    auto standard = standardPath(path);
    std::erase_if(items, [&](const ShelfItem& item) { return item.path == standard; });
    return items;
}

std::vector<ShelfItem> setPinned(const std::string& path, bool pinned,
                                 std::vector<ShelfItem> items) {
    auto standard = standardPath(path);
    for (auto& item : items)
        if (item.path == standard) item.pinned = pinned;
    return items;
}

std::vector<ShelfItem> clearUnpinned(std::vector<ShelfItem> items) {
    std::erase_if(items, [](const ShelfItem& item) { return !item.pinned; });
    return items;
}

// File actions.

fs::path freeURL(const fs::path& wanted, const PathTest& exists) {
    // Returns the wanted path when it is free. Otherwise it tries "stem 2.ext" through "stem
    // 999.ext", and then a UUID stem. With "/d/a.zip" and "/d/a 2.zip" taken it gives "/d/a
    // 3.zip"; "/d/a.tar.gz" tries "/d/a.tar 2.gz".
    if (!exists(wanted.string())) return wanted;
    auto folder = wanted.parent_path();
    auto base = wanted.stem().string();
    auto ext = extensionOf(wanted);
    auto named = [&](const std::string& stem) {
        return folder / (ext.empty() ? stem : stem + "." + ext);
    };
    for (int n = 2; n <= 999; ++n) {
        auto candidate = named(base + " " + std::to_string(n));
        if (!exists(candidate.string())) return candidate;
    }
    return named(platform::newUUID());
}

bool isImage(const std::string& path) {
    static const std::set<std::string> extensions = {
        "png", "jpg",  "jpeg", "jpe", "jfif", "gif", "heic", "heif", "avif", "webp",
        "tif", "tiff", "bmp",  "ico", "icns", "psd", "tga",  "jp2",  "j2k",  "pict",
        "svg", "exr",  "hdr",  "pbm", "pgm",  "ppm", "xbm",  "cr2",  "cr3",  "nef",
        "arw", "dng",  "orf",  "raf", "rw2",  "srw", "pef",  "raw"};
    // Matches by extension only, ASCII case-insensitive, so "IMG.JPG" counts; the file's content
    // is never read.
    return extensions.contains(lowerASCII(extensionOf(fs::path(path))));
}

ActionResult makeArchive(const std::vector<std::string>& paths, const ArchiveTool& tool) {
    // Entries must share one parent folder, because the archiver runs there with bare file names.
    // One entry gives "stem.zip" and several give "Archive.zip", renamed by freeURL when taken.
    if (paths.empty()) return failure(ActionError::nothing());
    std::vector<fs::path> urls;
    for (const auto& path : paths) {
        if (hasNul(path)) return failure(ActionError::failed("cannot read"));
        urls.emplace_back(path);
    }
    auto folder = urls.front().parent_path();
    for (const auto& url : urls)
        if (url.parent_path().string() != folder.string())
            return failure(ActionError::differentFolders());
    auto name = urls.size() == 1 ? urls.front().stem().string() + ".zip" : "Archive.zip";
    auto archive = freeURL(folder / name, existsAt);
    // The archiver runs in the entries' folder with an argument list, no shell: a name can
    // never become part of a command. "--" keeps names that begin with "-" from being options.
    std::vector<std::string> arguments = {"-r", "-q", "-y", archive.string(), "--"};
    for (const auto& url : urls)
        arguments.push_back(url.filename().string());
    platform::RunOptions options;
    options.workingFolder = folder.string();
    auto run = platform::runBounded(tool.zip, arguments, tool.timeLimit, options);
    // Success needs exit 0, no timeout and the archive actually present. Any other result removes
    // whatever was written under the chosen name.
    if (run.status == 0 && !run.timedOut && exists(archive.string())) return success(archive);
    std::error_code ignored;
    fs::remove_all(archive, ignored);
    if (run.timedOut) return failure(ActionError::failed("timeout"));
    // The archiver's standard error, trimmed of surrounding white space, becomes the failure
    // message.
    auto errors = run.errors;
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!errors.empty() && isSpace(static_cast<unsigned char>(errors.back())))
        errors.pop_back();
    auto start = std::find_if_not(errors.begin(), errors.end(),
                                  [&](char c) { return isSpace(static_cast<unsigned char>(c)); });
    return failure(ActionError::failed(std::string(start, errors.end())));
}

ActionResult makePDF(const std::vector<std::string>& paths, ImageWork& images) {
    // Non-image paths are skipped silently, and nothing is left only when no image remains. The
    // PDF is named after the first image.
    std::vector<fs::path> kept;
    for (const auto& path : paths)
        if (!hasNul(path) && isImage(path)) kept.emplace_back(path);
    if (kept.empty()) return failure(ActionError::nothing());
    auto pdf = freeURL(fs::path(kept.front()).replace_extension("pdf"), existsAt);
    std::vector<ImageWork::Page> pages;
    for (const auto& image : kept) {
        auto info = images.info(image);
        if (!info || info->width <= 0 || info->height <= 0) continue;
        // Page sizes are in points: 1440 px at 144 dpi gives 720 pt, and an unknown dpi counts as
        // 72, so pixels equal points. Images with no info or no size are left out.
        double dpi = info->dpi > 0 ? info->dpi : 72;
        pages.push_back({image, info->width * 72 / dpi, info->height * 72 / dpi});
    }
    auto written = images.writePDF(pdf, pages);
    if (!written) return failure(ActionError::failed("cannot write"));
    // When no page was written, the empty PDF is removed and the result is "nothing".
    if (*written > 0) return success(pdf);
    std::error_code ignored;
    fs::remove(pdf, ignored);
    return failure(ActionError::nothing());
}

ActionResult compressImages(const std::string& path, int maxSide, ImageWork& images) {
    if (hasNul(path) || !isImage(path)) return failure(ActionError::nothing());
    auto info = images.info(path);
    if (!info) return failure(ActionError::nothing());
    // Only images whose longer side exceeds maxSide get a copy; a 1200×800 image with maxSide 1600
    // gives "nothing".
    if (std::max(info->width, info->height) <= maxSide) return failure(ActionError::nothing());
    fs::path source(path);
    auto ext = extensionOf(source);
    // The copy sits beside the source, named after maxSide: "photo.png" with 1600 becomes "photo
    // 1600.png".
    auto stem = source.stem().string() + " " + std::to_string(maxSide);
    auto copy = freeURL(source.parent_path() / (ext.empty() ? stem : stem + "." + ext), existsAt);
    // When the format cannot be written, the already free name is switched to ".jpg" and freed
    // again.
    if (!info->writable) copy = freeURL(fs::path(copy).replace_extension("jpg"), existsAt);
    if (images.writeScaled(source, copy, maxSide, 0.85)) return success(copy);
    std::error_code ignored;
    fs::remove(copy, ignored);
    return failure(ActionError::failed("cannot write"));
}

// Recent screenshots.

namespace {

/// XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures.
fs::path picturesFolder() {
    auto home = platform::homeFolder();
    // Only a line of the form XDG_PICTURES_DIR="…" counts. A "$HOME" prefix is replaced with the
    // home folder, an absolute value is taken as is, and the first usable line wins.
    // "$HOME/Bilder" gives home + "/Bilder".
    auto text = platform::readFile(platform::configFolder() / "user-dirs.dirs", 64 * 1024);
    if (text) {
        std::size_t at = 0;
        while (at < text->size()) {
            auto end = text->find('\n', at);
            if (end == std::string::npos) end = text->size();
            std::string line = text->substr(at, end - at);
            at = end + 1;
            const std::string key = "XDG_PICTURES_DIR=\"";
            if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
                continue;
            auto value = line.substr(key.size(), line.size() - key.size() - 1);
            if (value.rfind("$HOME", 0) == 0) return home.string() + value.substr(5);
            if (!value.empty() && value.front() == '/') return value;
        }
    }
    return home / "Pictures";
}

} // namespace

fs::path screenshotFolder() {
    // A stored capture location wins, with a leading "~" replaced by the home folder. Otherwise
    // Pictures/Screenshots is used when it is a folder, else ~/Desktop.
    auto location = platform::Defaults::foreign("com.apple.screencapture").text("location");
    if (location && !location->empty() && !hasNul(*location)) {
        if (location->front() == '~') return platform::homeFolder().string() + location->substr(1);
        return *location;
    }
    auto shots = picturesFolder() / "Screenshots";
    std::error_code error;
    if (fs::is_directory(shots, error)) return shots;
    return platform::homeFolder() / "Desktop";
}

bool isScreenCapture(const fs::path& file) {
    // Linux keeps no capture mark on the file; the desktops' screenshot tools name their files
    // "Screenshot…" (GNOME, KDE, Xfce), translated under a Russian desktop.
    auto name = file.filename().string();
    // Prefixes are compared case-sensitively, so only these spellings match.
    for (std::string_view prefix : {"Screenshot", "screenshot", "Снимок экрана", "Скриншот"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<std::string> recentScreenshots(const fs::path& folder, Date now, std::size_t limit) {
    struct Entry {
        fs::path path;
        Date created;
    };
    std::vector<Entry> entries;
    std::error_code error;
    // An unreadable folder gives an empty list, and an error while iterating ends the scan with
    // what was gathered.
    fs::directory_iterator it(folder, error);
    if (error) return {};
    // A folder of a million files is not a screenshot folder worth a refresh's time.
    constexpr std::size_t maxEntries = 20000;
    std::size_t seen = 0;
    for (; it != fs::directory_iterator() && seen < maxEntries; it.increment(error), ++seen) {
        if (error) break;
        const auto& path = it->path();
        auto name = path.filename().string();
        // Hidden names and non-image extensions are skipped before any statx call.
        if (name.empty() || name.front() == '.') continue;
        if (!isImage(name)) continue;
        struct statx info {};
        // statx follows symlinks here, so a link to a regular image file is kept.
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_BTIME | STATX_MTIME, &info) != 0)
            continue;
        if (!S_ISREG(info.stx_mode)) continue;
        // The birth time where the file system keeps one, else the last change of content.
        const auto& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
        Date created = Date::fromSeconds1970(static_cast<double>(stamp.tv_sec) +
                                             static_cast<double>(stamp.tv_nsec) / 1e9);
        // Keeps only files from the last 86400 s and at most 60 s ahead of now. At now 100000, a
        // file created at 13000 is 87000 s old and dropped.
        if (!(now - created < 86400)) continue;
        if (created > now + 60) continue;
        entries.push_back({path, created});
    }
    // The name test runs after sorting newest first, so limit counts screenshots only and returns
    // the newest ones.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.created > b.created; });
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        if (result.size() >= limit) break;
        if (isScreenCapture(entry.path)) result.push_back(entry.path.string());
    }
    return result;
}

} // namespace Shelf

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::ShelfItem)
