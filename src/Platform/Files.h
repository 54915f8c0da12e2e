#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ulmar::platform {

/// Creates the folder and every missing parent, each new one with `mode`. True when it exists
/// after.
bool createFolders(const std::filesystem::path& folder, mode_t mode = 0777);

/// Writes all the bytes to the descriptor, going on after interruptions; false on an error.
bool writeAll(int fd, std::string_view bytes);

struct AtomicWrite {
    mode_t mode = 0666;   ///< permissions of a new file (less the umask)
    bool replace = true;  ///< false: fail when the target exists already
    bool keepMode = true; ///< a replaced file keeps its own permissions (false: always `mode`)
    /// Called with the file once it exists on disk and before its bytes are in it; tests pause
    /// the writer here.
    std::function<void(const std::filesystem::path& created)> created = nullptr;
};

/// Writes the bytes to a hidden temporary file beside the target, then renames it into place,
/// so a reader sees the old or the new whole content, never a part. False on any failure.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         AtomicWrite options = {});

/// The path that a chain of symbolic links starting at `path` ends at (relative links taken
/// against their own folder); the path itself when it is no link. Nothing for a loop or a chain
/// of more than 40 links.
std::optional<std::filesystem::path> finalTarget(const std::filesystem::path& path);

/// Reads a regular file whole; nothing when it is missing, unreadable, not a regular file
/// or larger than `limit` bytes.
std::optional<std::string> readFile(const std::filesystem::path& file,
                                    std::size_t limit = 256u << 20);

/// A read that tells why it gave nothing: `error` is the errno of the failure (ENOENT when
/// missing, EFBIG when larger than the limit, EINVAL when not a regular file), 0 with content.
struct FileRead {
    std::optional<std::string> content;
    int error = 0;
};
FileRead readFileReporting(const std::filesystem::path& file, std::size_t limit = 256u << 20);

/// A regular file (links followed) that this process may execute.
bool isExecutableFile(const std::filesystem::path& file);

/// An exclusive `flock` on a lock file, held for the object's life; taking it waits as long as
/// it takes, or, without `wait`, gives up at once when another holder has it. When the lock
/// file cannot be opened (created with `mode` when missing) or the lock is not taken, the holder
/// goes on unlocked, which `held` tells.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file, mode_t mode = 0644, bool wait = true);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

/// Size of the file at the path from its attributes, or nothing. Follows links: a link counts as
/// the size of the file it names.
std::optional<std::int64_t> fileSize(const std::filesystem::path& file);

} // namespace ulmar::platform
