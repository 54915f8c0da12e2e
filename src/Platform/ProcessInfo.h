#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ulmar::platform {

/// The kernel's facts about processes, read from /proc. Another root with the same layout
/// stands in for it in tests.
class ProcessInfo {
public:
    /// What <pid>/stat says.
    struct Stat {
        pid_t pid = 0;
        pid_t ppid = 0;
        char state = '?';            ///< 'R', 'S', 'T' (stopped), 'Z' (zombie), ...
        std::string name;            ///< the kernel's short name (at most 15 bytes)
        std::uint64_t startTime = 0; ///< whole seconds since 1970
        std::uint64_t cpuNanos = 0;  ///< user plus system time
    };

    /// Device and inode of a file, to tell one executable from another.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    /// One process, opened once: every read below goes to this process, never to a later
    /// one that reuses its id. A read that fails (the process exited, belongs to another
    /// user, or the kernel refuses) gives nothing.
    class Process {
    public:
        Process(Process&& other) noexcept;
        Process& operator=(Process&& other) noexcept;
        Process(const Process&) = delete;
        Process& operator=(const Process&) = delete;
        ~Process();

        std::optional<Stat> stat() const;
        /// The effective user id.
        std::optional<uid_t> user() const;
        /// Resident bytes, and the bytes the process alone holds (anonymous resident plus swapped).
        std::optional<std::pair<std::uint64_t, std::uint64_t>> memory() const;
        /// Bytes read from and written to storage since the start.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> storageBytes() const;
        /// Threads running or ready to run.
        std::optional<std::int64_t> runningThreads() const;
        /// The executable's path (a deleted file's path without the kernel's " (deleted)").
        std::optional<std::string> executable() const;
        std::optional<FileIdentity> executableIdentity() const;
        /// The raw argument area: arguments, each ended by a zero byte.
        std::optional<std::string> arguments() const;
        /// Private resident bytes (clean and dirty).
        std::optional<std::uint64_t> privateBytes() const;

    private:
        friend class ProcessInfo;
        Process(int folder, std::uint64_t bootTime, long ticks)
            : folder_(folder), bootTime_(bootTime), ticks_(ticks) {}
        std::optional<std::string> read(const char* name, std::size_t limit = 1u << 20) const;
        int folder_ = -1;
        std::uint64_t bootTime_ = 0;
        long ticks_ = 100;
    };

    explicit ProcessInfo(std::filesystem::path root = "/proc");
    /// The system's /proc.
    static const ProcessInfo& system();

    /// Every process id above 0, in the order the folder lists them.
    std::vector<pid_t> allPIDs() const;
    /// Nothing when the process does not exist (any more).
    std::optional<Process> open(pid_t pid) const;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::uint64_t bootTime_ =
        0; ///< read once, so start times stay the same for the life of the process
    long ticks_ = 100;
};

/// The process exists: signal 0 reaches it, or it belongs to another user (EPERM). Ids of 0 or
/// less name no single process and give false.
bool processExists(pid_t pid);

} // namespace ulmar::platform
