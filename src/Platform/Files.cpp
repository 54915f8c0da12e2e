/*
 * File helpers built on POSIX calls. An atomic writer fills a randomly named hidden temporary
 * beside the target, then renames or links it into place and sweeps stale temporaries of the same
 * target. A lock holder wraps flock on an opened lock file. Reading checks that the file is
 * regular and within a limit, both before the read and while it runs. Symbolic link chains are
 * followed by hand up to a hop limit.
 */
#include "Platform/Files.h"

#include "Platform/SecureRandom.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmar::platform {

namespace fs = std::filesystem;

// Partial writes are normal for pipes and sockets, so the view is advanced past what was written
// and the rest is retried.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // An interrupted call wrote nothing and is simply retried.
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool createFolders(const fs::path& folder, mode_t mode) {
    if (folder.empty()) return false;
    struct stat st {};
    // An existing path counts only when it is a directory; a file under that name gives false.
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    fs::path parent = folder.parent_path();
    // The parent's result is ignored: if the parent is still missing, the mkdir below fails with
    // its own errno.
    if (!parent.empty() && parent != folder) createFolders(parent, mode);
    if (mkdir(folder.c_str(), mode) == 0) return true;
    // Another process may create the folder between stat and mkdir; EEXIST is then accepted once
    // the path is confirmed to be a directory.
    return errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

std::string temporaryName(const fs::path& target) {
    // removeLeftovers expects twelve hex characters between ".<target name>." and ".tmp".
    std::array<std::byte, 6> noise;
    secureRandomBytes(noise);
    std::string suffix = text::hex(noise);
    std::string name = ".";
    name.append(target.filename().string()).append(".").append(suffix).append(".tmp");
    return name;
}

// Writers killed between creating and renaming leave their temporary file behind: a write
// removes those of its own target once they are a minute old (a live writer's is younger).
void removeLeftovers(const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".";
    constexpr std::size_t noise = 12;
    const std::time_t before = std::time(nullptr) - 60;
    std::error_code error;
    // A target given as a bare file name lives in the current directory.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Errors end the sweep quietly; it never changes the write's result.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // Example: for target a.txt the prefix ".a.txt." is 7 characters, so a match is 7 + 12 + 4
        // = 23 characters long, with only 0-9 and a-f between prefix and ".tmp".
        if (name.size() != prefix.size() + noise + 4 || !name.starts_with(prefix) ||
            !name.ends_with(".tmp") ||
            !std::all_of(name.begin() + prefix.size(), name.end() - 4,
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            continue;
        struct stat st {};
        // lstat, so a link or folder under such a name is neither followed nor removed; only
        // regular files older than the cutoff go.
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < before)
            unlink(it->path().c_str());
    }
}

} // namespace

FileLock::FileLock(const fs::path& file, mode_t mode, bool wait)
    // Non-blocking open: a pipe planted under the lock's name must not hold the caller.
    : fd_(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode)) {
    // A failed open leaves held_ false.
    if (fd_ < 0) return;
    int result;
    // Only EINTR retries; EWOULDBLOCK under LOCK_NB, or any other error, ends with the lock not
    // taken.
    while ((result = flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    held_ = result == 0;
}

FileLock::~FileLock() {
    if (fd_ < 0) return;
    // Unlocks only a lock actually taken; the descriptor is closed either way.
    if (held_) flock(fd_, LOCK_UN);
    close(fd_);
}

bool writeFileAtomically(const fs::path& target, std::string_view bytes, AtomicWrite options) {
    // A path such as "dir/" has no file name to build the temporary from.
    if (target.filename().empty()) return false;
    fs::path temporary = target.parent_path() / temporaryName(target);
    // O_EXCL fails rather than reuse a file that already has this random name.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (fd < 0) return false;
    struct stat existing {};
    bool ok = true;
    // When replacing, the existing target's permission bits are copied, so the umask-reduced mode
    // applies only to new files; if stat fails because there is no target yet, options.mode
    // stands.
    if (options.replace && options.keepMode && stat(target.c_str(), &existing) == 0)
        ok = fchmod(fd, existing.st_mode & 07777) == 0;
    // The hook sees the temporary while it is still empty.
    if (ok && options.created) options.created(temporary);
    ok = ok && writeAll(fd, bytes);
    // Close is checked separately because deferred write errors can surface there; it also runs
    // after a failed write so the descriptor is not leaked.
    ok = (close(fd) == 0) && ok;
    if (ok) {
        if (options.replace) {
            ok = rename(temporary.c_str(), target.c_str()) == 0;
        } else {
            // RENAME_NOREPLACE makes the move fail with EEXIST when the target exists.
            ok = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(),
                           RENAME_NOREPLACE) == 0;
            if (!ok &&
                errno == EINVAL) // file system without the flag: a hard link refuses to replace too
                ok = link(temporary.c_str(), target.c_str()) == 0;
        }
    }
    // After a rename this unlink finds nothing; after a link, or after a failure, it removes the
    // temporary.
    unlink(temporary.c_str()); // after a rename the name is gone already
    // The sweep runs after every attempt, successful or not.
    removeLeftovers(target);
    return ok;
}

std::optional<fs::path> finalTarget(const fs::path& path) {
    fs::path current = path;
    // Hops 0 to 40 make 41 read_symlink calls: up to 40 links followed, plus the last call that
    // finds a non-link.
    for (int hops = 0; hops <= 40; ++hops) {
        std::error_code error;
        fs::path next = fs::read_symlink(current, error);
        if (error)
            return error == std::errc::invalid_argument ||
                           error == std::errc::no_such_file_or_directory
                       ? std::optional(current)
                       : std::nullopt;
        // A relative link is taken against the link's folder without normalizing: /a/b pointing to
        // ../c gives /a/../c.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return std::nullopt;
}

std::optional<std::string> readFile(const fs::path& file, std::size_t limit) {
    return readFileReporting(file, limit).content;
}

FileRead readFileReporting(const fs::path& file, std::size_t limit) {
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; such a file is then refused as
    // not regular.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // The errno of open, such as ENOENT, is reported as it is.
    if (fd < 0) return {std::nullopt, errno};
    struct stat st {};
    FileRead result;
    if (fstat(fd, &st) != 0) {
        result.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        result.error = EINVAL;
    } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
        result.error = EFBIG;
    } else {
        std::string data(static_cast<std::size_t>(st.st_size) + 1,
                         '\0'); // one spare byte shows growth
        std::size_t got = 0;
        for (;;) {
            if (got == data.size()) {
                if (data.size() > limit) { // grew past the limit since fstat
                    result.error = EFBIG;
                    break;
                }
                // The buffer doubles but never past limit + 1, since one byte over the limit is
                // enough to detect it. Example with limit 10 and stat size 4: buffers of 5, 10,
                // then 11; filling 11 gives EFBIG.
                data.resize(std::min(limit + 1, data.size() * 2));
            }
            ssize_t n = read(fd, data.data() + got, data.size() - got);
            // Interrupted reads are retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) result.error = errno;
            // End of file (0) or an error ends the loop.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (result.error == 0 && got > limit) result.error = EFBIG;
        if (result.error == 0) {
            // Drops the unused spare bytes.
            data.resize(got);
            result.content = std::move(data);
        }
    }
    close(fd);
    return result;
}

bool isExecutableFile(const fs::path& file) {
    struct stat st {};
    // stat follows links, and access checks X_OK against the real user and group ids.
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
}

std::optional<std::int64_t> fileSize(const fs::path& file) {
    struct stat st {};
    // stat follows links, so a dangling link gives nothing.
    if (stat(file.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace ulmar::platform
