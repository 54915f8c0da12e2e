#pragma once

// Removing files on someone's behalf: one deletion primitive that never follows a link, never
// crosses into another file system and removes what it opened rather than a name looked up
// again; and the freedesktop.org Trash.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ulmar::platform {

/// The English text of an error number, the same under every process locale.
std::string errorText(int code);

/// Called once per item that could not be removed: its path and the error number.
using RemovalErrors = std::function<void(const std::string& path, int code)>;

struct RemovalOptions {
    /// Folders nested deeper than this below the starting point are left with an error.
    std::size_t maxDepth = 256;
    /// Called with each folder once it is open and before its entries go; tests swap names here.
    std::function<void(const std::string& folder)> opened = nullptr;
    /// Asked before each item goes; true keeps it (and so its folders), reported by the caller.
    std::function<bool(const std::string& path)> keep = nullptr;
};

/// Opens a folder by walking from "/" one component at a time, refusing every symbolic link
/// on the way. The descriptor (O_DIRECTORY, close-on-exec) or -1 with errno set.
int openFolderNoLinks(const std::filesystem::path& folder);

/// Removes the item at an absolute path: a file, link, pipe or socket is unlinked (never
/// opened), a folder is emptied through its open descriptor and then removed. No component of
/// the path may be a link (ELOOP). Folders on another file system than their parent are left
/// alone (EXDEV). Every failure goes to `errors`; true when the item is gone.
bool removeItem(const std::filesystem::path& path, const RemovalErrors& errors,
                const RemovalOptions& options = {});

/// Removes every entry inside the folder, which stays. The folder itself is opened as
/// `removeItem` opens paths. True when it is empty after.
bool removeContents(const std::filesystem::path& folder, const RemovalErrors& errors,
                    const RemovalOptions& options = {});

/// Moves the item to the desktop Trash in the freedesktop.org layout: the home Trash
/// ($XDG_DATA_HOME/Trash) for items on its file system, else "$topdir/.Trash-$uid" of the
/// item's mount point. The entry's name is claimed by creating "info/<name>.trashinfo"
/// exclusively, then the item is renamed into "files/" without replacing anything. Returns the
/// trashed path, or the error number (EXDEV when no Trash on the item's file system can be used).
struct TrashResult {
    std::optional<std::filesystem::path> trashed;
    int code = 0; ///< set when nothing was trashed
};
TrashResult moveToTrash(const std::filesystem::path& path);

/// The ".trashinfo" file that belongs to a trashed path ("<trash>/files/<name>").
std::filesystem::path trashInfoFile(const std::filesystem::path& trashed);

} // namespace ulmar::platform
