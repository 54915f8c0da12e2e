#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
        std::uint64_t startTime = 0;  ///< whole seconds since 1970
        std::uint64_t startTicks = 0; ///< clock ticks after boot: with the id, names one process
        std::uint64_t startMicros = 0; ///< microseconds since 1970, derived from `startTicks`
        std::uint64_t cpuNanos = 0;    ///< user plus system time
        std::uint64_t childCpuNanos = 0; ///< user plus system time of reaped children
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
        /// The path of the process's control group in the unified hierarchy ("0::" line), else
        /// in systemd's named one; nothing when neither is there.
        std::optional<std::string> controlGroup() const;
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

    /// The start of a process whose stat says `startTicks`, in microseconds since 1970 (with the
    /// boot time read once, so the value stays the same for the life of this object).
    std::uint64_t microsSince1970(std::uint64_t startTicks) const;

    /// The start ticks of the process, nothing when it cannot be read.
    std::optional<std::uint64_t> startTicks(pid_t pid) const;

private:
    std::filesystem::path root_;
    std::uint64_t bootTime_ =
        0; ///< read once, so start times stay the same for the life of the process
    long ticks_ = 100;
};

/// A process held through a pidfd: a signal sent through it reaches this process, or nothing
/// once it has ended, never a later process that reuses its id.
class PinnedProcess {
public:
    /// Nothing when the process does not exist or cannot be pinned.
    static std::optional<PinnedProcess> pin(pid_t pid);
    PinnedProcess(PinnedProcess&& other) noexcept;
    PinnedProcess& operator=(PinnedProcess&& other) noexcept;
    PinnedProcess(const PinnedProcess&) = delete;
    PinnedProcess& operator=(const PinnedProcess&) = delete;
    ~PinnedProcess();

    pid_t pid() const { return pid_; }
    /// False when the signal could not be sent (the process has ended meanwhile).
    bool signal(int number) const;

private:
    PinnedProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_ = 0;
    int fd_ = -1;
};

/// Pins the process, asks `stillOurs` (which reads whatever identifies it, after the pin), and
/// sends the signal only when it says yes. A process that cannot be pinned, or is not ours any
/// more, gets nothing. True when the signal was sent.
bool signalPinned(pid_t pid, int signal, const std::function<bool()>& stillOurs);

/// `signalPinned` with the test that the process still has the start ticks it was known by.
bool signalIfSame(pid_t pid, std::uint64_t startTicks, int signal,
                  const ProcessInfo& kernel = ProcessInfo::system());

/// Seconds of the monotonic clock (does not count suspended time on Linux).
double uptimeSeconds();

/// The process exists: signal 0 reaches it, or it belongs to another user (EPERM). Ids of 0 or
/// less name no single process and give false.
bool processExists(pid_t pid);

} // namespace ulmar::platform
