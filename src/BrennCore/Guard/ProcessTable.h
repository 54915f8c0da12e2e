#pragma once

#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/CoreDefaults.h"
#include "Platform/ProcessInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ulmar {

struct ProcessReading;

/// Every process of the machine, read cheaply first and then, in parallel and within a
/// deadline, with its costly details. Detail reads that hang mark their process in
/// "hung-v2.json" of the data folder, so that later reads, in any program of the family,
/// leave it alone.
class ProcessTable {
public:
    struct Details {
        std::string path;
        std::string arguments;
        std::optional<std::uint64_t> cpuNanos;
        std::optional<std::uint64_t> footprint;
        std::optional<std::uint64_t> resident;
        std::optional<std::uint64_t> diskRead;
        std::optional<std::uint64_t> diskWrite;
        std::optional<std::int32_t> responsiblePid;
        std::optional<std::int64_t> readyThreads;
        std::string controlGroup;
    };

    static constexpr double hungAfter = 5;       ///< a detail read this old marks its process
    static constexpr double markLifetime = 1800; ///< marks older than this are dropped
    static constexpr double retryAfter = 120;    ///< with retryHung, marks this old are read again
    static constexpr double rewriteEvery =
        60; ///< unchanged marks with stuck reads: at most this often
    static constexpr std::size_t batchSize = 48;
    static constexpr std::size_t argumentLimit = 400;
    static constexpr std::size_t bundleCacheLimit = 20000;

    /// `hungFile` is the marks' file; `clock` gives "now" for their ages.
    ProcessTable(const platform::ProcessInfo& kernel, std::filesystem::path hungFile,
                 const Clock& clock);
    /// Waits for the detail reads that outlived their call: batches not started yet are
    /// dropped, a batch under way ends after its current process.
    ~ProcessTable();
    ProcessTable(const ProcessTable&) = delete;
    ProcessTable& operator=(const ProcessTable&) = delete;
    /// The system's processes, with "hung-v2.json" in the data folder. Never destroyed: a detail
    /// read may hang in the kernel, and its table waits for it.
    static ProcessTable& shared();

    /// Every readable process, keyed by id. Waits at most `deadline` seconds for the details;
    /// processes whose details come late or hang keep their basic facts only.
    std::map<std::int32_t, ProcessReading> read(double deadline);

    /// The details of one process; with the cache allowed, the executable and arguments are read
    /// once per process incarnation and executable.
    Details readDetails(std::int32_t pid, std::uint32_t uid, std::uint64_t startTime,
                        bool cacheAllowed);

    /// Process key → name of the processes marked hung by the last read.
    std::map<std::string, std::string> hungNames() const;
    void setHungNames(std::map<std::string, std::string> names);

    /// Set by the embedding program: marked processes are read again once their mark is old.
    std::atomic<bool> retryHung{false};

    /// Seconds after which a detail worker that has not come back counts as hung in the kernel
    /// and another thread takes its place (tests shorten it).
    static std::atomic<double> workerStuckAfter;

    /// "pid:startTime", the name of one incarnation of a process.
    static std::string processKey(std::int32_t pid, std::uint64_t startTime);

    // The kernel's facts alone; `kernel` is the system's /proc unless a test says otherwise.
    static std::vector<std::int32_t>
    allPIDs(const platform::ProcessInfo& kernel = platform::ProcessInfo::system());
    static std::optional<ProcessReading>
    basicReading(std::int32_t pid,
                 const platform::ProcessInfo& kernel = platform::ProcessInfo::system());
    /// The basic reading with details read afresh, touching no cache or mark.
    static std::optional<ProcessReading>
    reading(std::int32_t pid,
            const platform::ProcessInfo& kernel = platform::ProcessInfo::system());
    /// (executable path, argument line); both empty when the argument area cannot be read.
    static std::pair<std::string, std::string>
    commandLine(std::int32_t pid,
                const platform::ProcessInfo& kernel = platform::ProcessInfo::system());
    /// The outermost ".app" bundle holding the path, or nothing.
    static std::optional<std::string> bundlePath(const std::string& path);
    static std::optional<std::uint64_t>
    privateBytes(std::int32_t pid,
                 const platform::ProcessInfo& kernel = platform::ProcessInfo::system());

private:
    /// What an entry of the command cache was read from: a process that execs another program
    /// (or the same one under another name) keeps its id and start time but not these.
    struct Executable {
        platform::ProcessInfo::FileIdentity identity;
        std::string name;
        bool operator==(const Executable&) const = default;
    };
    struct Command {
        Executable executable;
        std::string path;
        std::string arguments;
        std::optional<std::int32_t> responsiblePid;
    };
    struct InFlight {
        std::string name;
        Date start;
    };
    struct Box;

    void
    runBatch(const std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint64_t, std::string>>&
                 batch,
             Box& box);

    const platform::ProcessInfo& kernel_;
    std::filesystem::path hungFile_;
    const Clock& clock_;

    mutable std::mutex inFlightLock_; ///< inFlight_ and hungNames_
    std::unordered_map<std::string, InFlight> inFlight_;
    std::map<std::string, std::string> hungNames_;

    std::mutex commandLock_;
    std::unordered_map<std::string, Command> commandCache_;

    std::mutex batchesLock_; ///< batches_ and closing_
    std::condition_variable batchesDone_;
    std::size_t batches_ = 0; ///< submitted and not ended
    bool closing_ = false;

    std::atomic<double> lastHungWrite_{
        CoreDefaults::distantPast.secondsSince1970}; ///< of this table
};

/// The raw reading of one process; in memory only.
struct ProcessReading {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::uint32_t uid = 0; ///< effective user id
    std::string name;      ///< the kernel's name; once the executable is known, its file name
    std::string path;      ///< empty while the details have not been read
    std::string
        arguments; ///< at most 400 characters and "…"; empty while the details have not been read
    std::uint64_t startTime = 0; ///< whole seconds since 1970
    std::optional<std::uint64_t> cpuNanos;
    std::optional<std::uint64_t> footprintBytes;
    std::optional<std::uint64_t> residentBytes;
    std::optional<std::uint64_t> diskReadBytes;
    std::optional<std::uint64_t> diskWriteBytes;
    std::int32_t responsiblePid = 0; ///< the process itself when the system names none
    std::optional<std::int64_t> readyThreads;
    std::string
        controlGroup; ///< its control group's path; empty while the details have not been read

    /// Merges the details in.
    void apply(const ProcessTable::Details& details);
};

} // namespace ulmar
