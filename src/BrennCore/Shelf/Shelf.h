#pragma once

// The panel's shelf of files: its entry record, the file that keeps the list
// (revur-shelf.json), the pure list operations the model chains for every change, the file
// actions that make a new file beside their sources, and the finder of recent screenshots.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One file or folder the user put on the panel's shelf.
struct ShelfItem {
    std::string path; ///< absolute and standardized; the entry's identity
    Date added;
    bool pinned = false; ///< survives clearing and the cap
    ULMAR_RECORD(ShelfItem, path, added, pinned)

    /// The last path component: the chip's label.
    std::string name() const;
};

namespace Shelf {

/// At most this many unpinned entries stay; pinned ones never count.
inline constexpr std::size_t unpinnedCap = 24;

using PathTest = std::function<bool(const std::string& path)>;

std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());

/// The stored list in file order; empty when the file is missing, not a regular file,
/// undecodable, or one element lacks a key.
std::vector<ShelfItem> load(const std::filesystem::path& file);
/// Writes the list whole and atomically, owner-only (0600) from the first byte; failures are
/// silent.
void save(const std::vector<ShelfItem>& items, const std::filesystem::path& file);

/// The entries whose path passes the test: pinned first, then the latest `added` first (stable).
std::vector<ShelfItem> arrange(std::vector<ShelfItem> items, const PathTest& test);
/// True when something (file or folder, links followed) exists at the path.
bool exists(const std::string& path);

/// Absolute (relative to the current folder), "." and ".." resolved, no trailing slash.
std::string standardPath(const std::string& path);

/// Each path standardized and added as the newest entry (the i-th given path at `now` plus i
/// milliseconds), keeping a pin it had; "/" and paths that are not absolute are skipped. Then
/// only the 24 newest unpinned entries stay.
std::vector<ShelfItem> add(const std::vector<std::string>& paths, std::vector<ShelfItem> items,
                           Date now);
std::vector<ShelfItem> remove(const std::string& path, std::vector<ShelfItem> items);
std::vector<ShelfItem> setPinned(const std::string& path, bool pinned,
                                 std::vector<ShelfItem> items);
std::vector<ShelfItem> clearUnpinned(std::vector<ShelfItem> items);

// File actions: each makes one new file beside its sources and never touches the sources.

/// Why an action made no file. `text` (only for `failed`) is for diagnosis, never shown.
struct ActionError {
    enum class Kind { failed, nothing, differentFolders };
    Kind kind = Kind::failed;
    std::string text;
    bool operator==(const ActionError&) const = default;

    static ActionError failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static ActionError nothing() { return {Kind::nothing, {}}; }
    static ActionError differentFolders() { return {Kind::differentFolders, {}}; }
};

/// The new file, or why there is none.
struct ActionResult {
    std::filesystem::path file; ///< empty on failure
    std::optional<ActionError> error;
    bool ok() const { return !error; }
};

/// The wanted path when nothing is there, else "<base> N.<ext>" for the first free N of 2 to
/// 999, else a random UUID name with the same extension.
std::filesystem::path freeURL(const std::filesystem::path& wanted, const PathTest& exists);

/// Whether the extension names an image type.
bool isImage(const std::string& path);

/// Where the archiver lives; tests point it at a fake.
struct ArchiveTool {
    std::string zip = "/usr/bin/zip";
    double timeLimit = 600;
};

/// Zips the entries (recursively, links stored as links) into "<name>.zip" for one entry or
/// "Archive.zip" for several, in their common folder.
ActionResult makeArchive(const std::vector<std::string>& paths, const ArchiveTool& tool = {});

/// The image work the PDF and the smaller copy need, done by the panel's image library.
class ImageWork {
public:
    struct Info {
        int width = 0;
        int height = 0;
        double dpi = 0;       ///< horizontal; 0 when the image declares none
        bool writable = true; ///< a copy can be written in the source's own format
    };
    virtual ~ImageWork() = default;
    /// Nothing when the image cannot be read.
    virtual std::optional<Info> info(const std::filesystem::path& image) = 0;
    /// Writes one page per readable image with the given page sizes in points; the number of
    /// pages written, or nothing when the file cannot be opened.
    struct Page {
        std::filesystem::path image;
        double width = 0;
        double height = 0;
    };
    virtual std::optional<int> writePDF(const std::filesystem::path& pdf,
                                        const std::vector<Page>& pages) = 0;
    /// Writes the image scaled so that its longest side is at most `maxSide`, orientation
    /// applied, with the given lossy quality; false when it cannot be read or written.
    virtual bool writeScaled(const std::filesystem::path& image, const std::filesystem::path& copy,
                             int maxSide, double quality) = 0;
};

/// One PDF of the images among the paths, one page per image, next to the first image.
ActionResult makePDF(const std::vector<std::string>& paths, ImageWork& images);
/// A copy whose longest side is at most `maxSide`, named "<base> <maxSide>.<ext>" (a JPEG when
/// the source's format cannot be written); `nothing` when the image is small enough already.
ActionResult compressImages(const std::string& path, int maxSide, ImageWork& images);

// Recent screenshots.

/// The "location" text of the screen-capture preferences when set (a leading "~" expanded),
/// else the desktop's own screenshot folder ("Screenshots" in the pictures folder) when it
/// exists, else the Desktop.
std::filesystem::path screenshotFolder();

/// The newest screen captures in the folder made within the last 86400 s (and not more than 60 s
/// after `now`), newest first, at most `limit`.
std::vector<std::string> recentScreenshots(const std::filesystem::path& folder, Date now,
                                           std::size_t limit);

/// A file the desktop's screenshot tool made: its name begins with the tool's word.
bool isScreenCapture(const std::filesystem::path& file);

} // namespace Shelf

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::ShelfItem)
