/*
 * Deletes files and folders through descriptors, and moves items to the freedesktop.org Trash.
 * openFolderNoLinks walks from "/" with O_NOFOLLOW to open the starting folder. removeItem and
 * removeContents hand that descriptor to a Remover, whose removeAt and empty call each other:
 * removeAt unlinks a non-folder or opens a folder relative to its parent, empty removes that
 * folder's entries, and removeAt then removes the emptied folder. A Remover holds references to
 * the caller's error callback and options, so it lives only for one call. moveToTrash picks a
 * Trash on the item's device, claims a name with an exclusive info file, then renames the item
 * without replacing anything.
 */
#include "Platform/Removal.h"

#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/SecureRandom.h"
#include "Platform/Text.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmar::platform {

namespace fs = std::filesystem;

std::string errorText(int code) {
    // Made once for the process. strerror_l with the C locale gives the same English text under
    // any process locale. If the locale cannot be made, the text is just the number.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!c) return "error " + std::to_string(code);
    return strerror_l(code, c);
}

int openFolderNoLinks(const fs::path& folder) {
    std::string text = folder.lexically_normal().string();
    // Only absolute paths are walked, because each piece is opened relative to the one before,
    // starting at "/".
    if (text.empty() || text[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    for (auto piece : text::splitAt(text, '/')) {
        std::string name(piece);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved because fstatat and close below may overwrite errno.
        int saved = errno;
        struct stat st {};
        // A link refused by O_NOFOLLOW reads as "not a folder" with O_DIRECTORY; say what it is.
        if (next < 0 && saved == ENOTDIR &&
            fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            saved = ELOOP;
        // The previous step's descriptor is closed whether or not this step succeeded, so at most
        // two descriptors are open at any moment.
        close(fd);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        fd = next;
    }
    return fd;
}

namespace {

class Remover {
public:
    Remover(const RemovalErrors& errors, const RemovalOptions& options)
        : errors_(errors), options_(options) {}

    void fail(const std::string& path, int code) {
        if (errors_) errors_(path, code);
    }

    /// Removes `name` inside the open folder `parent` (on device `device`).
    bool removeAt(int parent, const char* name, const std::string& path, dev_t device,
                  std::size_t depth) {
        // The keep check comes first. A kept item makes its parent's later unlink fail with
        // ENOTEMPTY, which is not reported again.
        if (options_.keep && options_.keep(path)) return false;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW examines a link as itself, so the link is unlinked below and its
        // target is never reached.
        if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An item already gone, removed by someone else or in an earlier pass, counts as
            // removed.
            if (errno == ENOENT) return true;
            fail(path, errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
            fail(path, errno);
            return false;
        }
        // A folder on another device than the starting point is a mount point and is refused with
        // EXDEV.
        if (st.st_dev != device) {
            fail(path, EXDEV);
            return false;
        }
        // The starting item has depth 0. With maxDepth 256, a folder at depth 256 is refused.
        if (depth >= options_.maxDepth) {
            fail(path, ENAMETOOLONG);
            return false;
        }
        // O_NOFOLLOW makes the open fail if the name was swapped for a link after the fstatat
        // above.
        int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT) return true;
            fail(path, errno);
            return false;
        }
        struct stat opened {};
        // The device is checked again on the descriptor actually opened, because only that
        // descriptor is used from here on.
        bool same = fstat(fd, &opened) == 0 && opened.st_dev == device;
        if (!same) { // swapped for a mount point between the look and the open
            close(fd);
            fail(path, EXDEV);
            return false;
        }
        // The folder's entries are at one level deeper. The removal below goes by name relative to
        // the still-open parent.
        bool emptied = empty(fd, path, device, depth + 1);
        close(fd);
        if (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        // The entries that stayed were reported already.
        if (emptied || (errno != ENOTEMPTY && errno != EEXIST)) fail(path, errno);
        return false;
    }

    /// Removes every entry of the open folder `fd`. True when it is empty after.
    bool empty(int fd, const std::string& path, dev_t device, std::size_t depth) {
        if (options_.opened) options_.opened(path);
        // The dup is needed because closedir closes the descriptor it was given. `fd` stays open
        // for the openat and unlinkat calls on the entries.
        int listing = dup(fd);
        if (listing < 0) {
            fail(path, errno);
            return false;
        }
        DIR* folder = fdopendir(listing);
        if (!folder) {
            int saved = errno;
            close(listing);
            fail(path, saved);
            return false;
        }
        // Removing while listing may hide entries from the listing; passes repeat until one
        // sees nothing, and end at the first failure so that nothing is reported twice.
        bool result = false;
        // At most 16 passes. If entries keep appearing on every pass, the loop ends with false and
        // nothing is reported. Example: pass 1 removes 3 entries, pass 2 sees none and returns
        // true.
        for (int pass = 0; pass < 16; ++pass) {
            rewinddir(folder);
            std::size_t seen = 0;
            bool failed = false;
            // readdir returns null both at the end and on error, so errno is zeroed before it and
            // after each removeAt; a nonzero value after the loop then means a read error.
            errno = 0;
            while (dirent* entry = readdir(folder)) {
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                ++seen;
                if (!removeAt(fd, name, path + "/" + name, device, depth)) failed = true;
                errno = 0;
            }
            if (errno != 0) {
                fail(path, errno);
                break;
            }
            if (failed) break;
            if (seen == 0) {
                result = true;
                break;
            }
        }
        closedir(folder);
        return result;
    }

private:
    const RemovalErrors& errors_;
    const RemovalOptions& options_;
};

} // namespace

bool removeItem(const fs::path& path, const RemovalErrors& errors, const RemovalOptions& options) {
    Remover remover(errors, options);
    fs::path normal = path.lexically_normal();
    // A trailing slash leaves an empty filename: "/tmp/x/" becomes "/tmp/x". "/" has no relative
    // part, keeps an empty name and is refused.
    if (normal.filename().empty() && normal.has_relative_path()) normal = normal.parent_path();
    std::string name = normal.filename().string();
    if (!normal.is_absolute() || name.empty() || name == "." || name == "..") {
        remover.fail(path.string(), EINVAL);
        return false;
    }
    int parent = openFolderNoLinks(normal.parent_path());
    if (parent < 0) {
        int saved = errno;
        // A missing parent means the item is gone as well, which counts as success.
        if (saved == ENOENT) return true;
        remover.fail(path.string(), saved);
        return false;
    }
    struct stat st {};
    // The device of the parent is the one every folder below must share.
    bool ok = fstat(parent, &st) == 0 &&
              remover.removeAt(parent, name.c_str(), path.string(), st.st_dev, 0);
    close(parent);
    return ok;
}

bool removeContents(const fs::path& folder, const RemovalErrors& errors,
                    const RemovalOptions& options) {
    Remover remover(errors, options);
    int fd = openFolderNoLinks(folder);
    if (fd < 0) {
        // Unlike removeItem, a missing folder is reported here as a failure.
        remover.fail(folder.string(), errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && remover.empty(fd, folder.string(), st.st_dev, 0);
    close(fd);
    return ok;
}

// ---- Trash ----

namespace {

std::string percentEncoded(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Only unreserved characters and '/' stay as they are. Every other byte becomes % and two
    // upper-case hex digits: a space becomes "%20", and "é" (two UTF-8 bytes) becomes "%C3%A9".
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    // Local time without a zone offset. The 19 characters of this form fit the 32-byte buffer.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

/// A Trash folder with "files" and "info", private to the user; false when it cannot be made
/// or is not a plain folder of this user.
bool prepareTrash(const fs::path& trash, bool createParents) {
    // Errors here are ignored: the mkdir and lstat checks below fail instead.
    if (createParents) createFolders(trash.parent_path(), 0700);
    for (const fs::path& folder : {trash, trash / "files", trash / "info"}) {
        // An existing entry is accepted only if lstat shows a real folder (not a link) owned by
        // this user.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            return false;
    }
    return true;
}

/// The topmost folder above `path` on the same device: the mount point.
fs::path mountPointOf(const fs::path& path, dev_t device) {
    // Climbs while the parent is on the same device, so the folder where the device changes is the
    // mount point. For /mnt/disk/a/b with /mnt/disk on its own device, the result is /mnt/disk.
    fs::path top = path.parent_path();
    while (top != top.root_path()) {
        struct stat st {};
        fs::path up = top.parent_path();
        if (stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    // Covers an item directly under "/", where the loop never ran and the root's device was never
    // checked.
    if (top == top.root_path()) {
        struct stat st {};
        if (stat("/", &st) != 0 || st.st_dev != device) return {};
    }
    return top;
}

std::string candidateName(const std::string& base, int attempt) {
    // Attempt 0 is the base name. Attempts 1 to 15 give "base.2" to "base.16". Later attempts add
    // random bytes in hex.
    if (attempt == 0) return base;
    if (attempt < 16) return base + "." + std::to_string(attempt + 1);
    std::array<std::byte, 4> noise;
    secureRandomBytes(noise);
    return base + "." + text::hex(noise);
}

} // namespace

fs::path trashInfoFile(const fs::path& trashed) {
    // "<trash>/files/x" maps to "<trash>/info/x.trashinfo".
    return trashed.parent_path().parent_path() / "info" /
           (trashed.filename().string() + ".trashinfo");
}

TrashResult moveToTrash(const fs::path& given) {
    fs::path path = given.lexically_normal();
    if (path.filename().empty() && path.has_relative_path()) path = path.parent_path();
    std::string base = path.filename().string();
    if (!path.is_absolute() || base.empty() || base == "." || base == "..") return {{}, EINVAL};
    struct stat item {};
    // lstat, so a link is trashed as itself, and a missing item ends the call with its error.
    if (lstat(path.c_str(), &item) != 0) return {{}, errno};

    fs::path trash = applicationSupportFolder() / "Trash";
    std::string infoPath = path.string();
    bool usable = false;
    if (prepareTrash(trash, true)) {
        struct stat st {};
        // The home Trash is used only when its files folder is on the item's device, because a
        // rename cannot cross file systems.
        usable = stat((trash / "files").c_str(), &st) == 0 && st.st_dev == item.st_dev;
    }
    if (!usable) {
        fs::path top = mountPointOf(path, item.st_dev);
        if (top.empty()) return {{}, EXDEV};
        trash = top / (".Trash-" + std::to_string(getuid()));
        if (!prepareTrash(trash, false)) return {{}, EXDEV};
        struct stat st {};
        if (stat((trash / "files").c_str(), &st) != 0 || st.st_dev != item.st_dev)
            return {{}, EXDEV};
        // In a mount point's Trash the stored Path is relative to that mount point. In the home
        // Trash it stays absolute.
        infoPath = path.lexically_relative(top).string();
    }

    int info = open((trash / "info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int files = open((trash / "files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    TrashResult result{{}, EIO};
    std::string content = "[Trash Info]\nPath=" + percentEncoded(infoPath) +
                          "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 0; info >= 0 && files >= 0 && attempt < 64; ++attempt) {
        std::string name = candidateName(base, attempt);
        std::string infoName = name + ".trashinfo";
        // O_EXCL makes creating the info file claim the name: of two processes trying the same
        // name, only one succeeds and the other tries the next candidate.
        int fd = openat(info, infoName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            result.code = errno;
            break;
        }
        bool written = writeAll(fd, content);
        int saved = errno;
        close(fd);
        if (!written) {
            // A partly written info file is removed, so no entry is left without its item.
            unlinkat(info, infoName.c_str(), 0);
            result.code = saved;
            break;
        }
        // RENAME_NOREPLACE makes the rename fail with EEXIST instead of overwriting a file already
        // in files/.
        if (renameat2(AT_FDCWD, path.c_str(), files, name.c_str(), RENAME_NOREPLACE) == 0) {
            result = {trash / "files" / name, 0};
            break;
        }
        saved = errno;
        unlinkat(info, infoName.c_str(), 0);
        if (saved == EEXIST) continue; // a file without its info file holds the name
        result.code = saved;
        break;
    }
    if (info >= 0) close(info);
    if (files >= 0) close(files);
    // A Trash folder that could not be opened reports EACCES, replacing any other code.
    if (info < 0 || files < 0) result.code = EACCES;
    return result;
}

} // namespace ulmar::platform
