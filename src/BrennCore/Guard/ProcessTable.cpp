/*
 * Reads the process table in two stages: cheap stat facts for every pid on the caller's thread,
 * then details (command line, memory, disk, ready threads, control group) in batches on a
 * process-wide worker queue. The caller waits for those details no longer than a deadline. A read
 * that hangs in the kernel shows up in the in-flight map that each batch keeps per process. read
 * turns entries older than hungAfter into hung marks stored in a file, then skips marked processes
 * on later calls until retryAfter, when retrying is on. A command-line cache keyed by pid and
 * start time, checked against the executable's identity, spares repeated argument reads, and the
 * destructor waits until every batch the table submitted has finished.
 */
#include "BrennCore/Guard/ProcessTable.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/HungMark.h"
#include "Platform/Text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace ulmar {

namespace {

/// The concurrent queue for detail reads. Its threads are made as work arrives, up to a limit,
/// and live as long as the program: a thread blocked in the kernel cannot be taken back. A
/// worker busy longer than ProcessTable::workerStuckAfter counts as hung and no longer against
/// the limit, so that hung reads never starve later tables; a hard cap bounds the threads lost.
class DetailsQueue {
public:
    /// The queue of this process. A child made by fork has none of its parent's threads and
    /// gets a queue of its own. Never destroyed: its threads may outlive main.
    static DetailsQueue& shared() {
        // A queue left from the parent after fork has another owner pid and is replaced here.
        static std::atomic<DetailsQueue*> current{nullptr};
        DetailsQueue* queue = current.load();
        if (queue && queue->owner_ == getpid()) return *queue;
        auto* fresh = new DetailsQueue;
        // On success the new queue takes the place of a null or stale one; if another thread won,
        // queue now holds the winner, the spare is deleted and the winner used. A replaced queue
        // is never freed.
        if (current.compare_exchange_strong(queue, fresh)) return *fresh;
        delete fresh;
        return *queue;
    }

    void submit(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(work));
        // A thread is added only when queued tasks outnumber idle workers, fewer than maxThreads
        // workers are unstuck, and the total stays under maxThreads + 64. With 8 cores, 8 threads
        // of which 3 are stuck still allow a ninth, and 72 is the ceiling.
        if (idle_ < tasks_.size() && threads_ - stuck() < maxThreads() &&
            threads_ < maxThreads() + lostLimit) {
            // std::list keeps each element's address fixed as more workers are added, so the
            // thread can hold a reference to its own.
            auto& worker = workers_.emplace_back();
            ++threads_;
            std::thread([this, &worker] { serve(worker); }).detach();
        }
        ready_.notify_one();
    }

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Worker {
        std::optional<Time> busySince;
    };

    static constexpr std::size_t lostLimit = 64;

    static std::size_t maxThreads() {
        // hardware_concurrency may report 0, which the clamp raises to 4.
        return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 16);
    }

    // Workers busy past the bound; called under the lock.
    std::size_t stuck() const {
        // Read on every call, so a changed workerStuckAfter applies to the next submit at once.
        auto bound = std::chrono::duration<double>(ProcessTable::workerStuckAfter.load());
        auto now = std::chrono::steady_clock::now();
        std::size_t count = 0;
        for (const auto& worker : workers_)
            if (worker.busySince && now - *worker.busySince >= bound) ++count;
        return count;
    }

    void serve(Worker& worker) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // idle_ counts threads waiting here; submit compares it with the queued tasks to
            // decide on a new thread.
            ++idle_;
            ready_.wait(lock, [this] { return !tasks_.empty(); });
            --idle_;
            auto work = std::move(tasks_.front());
            tasks_.pop_front();
            // Set under the lock before the work runs unlocked, so stuck() can see how long this
            // worker has been busy.
            worker.busySince = std::chrono::steady_clock::now();
            lock.unlock();
            work();
            lock.lock();
            worker.busySince.reset();
        }
    }

    pid_t owner_ = getpid();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::list<Worker> workers_; ///< one per thread, never removed: threads are never ended
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::pair<std::string, std::string> commandLineOf(const platform::ProcessInfo::Process& process) {
    auto path = process.executable();
    auto area = process.arguments();
    // A process whose executable cannot be read gives neither path nor arguments.
    if (!path || !area || area->empty()) return {};
    std::string_view bytes = *area;
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.remove_suffix(1); // the last argument's end
    std::string line;
    line.reserve(bytes.size());
    for (char c : bytes)
        line.push_back(c == '\0' ? ' ' : c);
    line = text::lossyUTF8(line);
    if (line.size() > ProcessTable::argumentLimit) {
        std::string_view kept = text::prefix(line, ProcessTable::argumentLimit);
        // The ellipsis is added only when the prefix actually dropped bytes.
        if (kept.size() < line.size()) line = std::string(kept) + "\u2026";
    }
    return {*path, line};
}

/// Usage figures and the control group of a process; the command line is the caller's.
void addUsage(ProcessTable::Details& details, const platform::ProcessInfo::Process& process,
              const platform::ProcessInfo::Stat& stat) {
    details.cpuNanos = stat.cpuNanos;
    if (auto memory = process.memory()) {
        // The memory pair is resident first and footprint second; absent figures leave the
        // defaults.
        details.resident = memory->first;
        details.footprint = memory->second;
    }
    if (auto storage = process.storageBytes()) {
        details.diskRead = storage->first;
        details.diskWrite = storage->second;
    }
    details.readyThreads = process.runningThreads();
    // An unreadable control group becomes the empty string.
    details.controlGroup = process.controlGroup().value_or("");
}

ProcessReading basicOf(const platform::ProcessInfo::Stat& stat, std::uint32_t uid) {
    ProcessReading reading;
    reading.pid = stat.pid;
    reading.ppid = stat.ppid;
    reading.uid = uid;
    reading.name = stat.name;
    reading.startTime = stat.startTime;
    // Each process starts out responsible for itself.
    reading.responsiblePid = stat.pid;
    return reading;
}

/// The process's basic reading with the stat record it came from.
std::optional<std::pair<ProcessReading, platform::ProcessInfo::Stat>>
basicOf(const platform::ProcessInfo::Process& process) {
    auto stat = process.stat();
    auto uid = process.user();
    // A missing stat record or owner drops the process from the reading.
    if (!stat || !uid) return std::nullopt;
    return std::pair{basicOf(*stat, *uid), *stat};
}

} // namespace

// Shared by read and its batches through a shared_ptr, so batches still running after the deadline
// write into a live box that read no longer looks at.
struct ProcessTable::Box {
    std::mutex lock;
    std::map<std::int32_t, Details> details;
    std::set<std::string> done;
    std::size_t remaining = 0; ///< batches not finished yet
    std::condition_variable finished;
};

// Atomic, so it can be changed while workers run; it starts at hungAfter.
std::atomic<double> ProcessTable::workerStuckAfter{ProcessTable::hungAfter};

ProcessTable::ProcessTable(const platform::ProcessInfo& kernel, std::filesystem::path hungFile,
                           const Clock& clock)
    : kernel_(kernel), hungFile_(std::move(hungFile)), clock_(clock) {}

ProcessTable::~ProcessTable() {
    std::unique_lock lock(batchesLock_);
    // Batches that reach their next process after this point return at once. Waiting on batches_
    // covers queued batches too, since they still run and decrement it.
    closing_ = true;
    batchesDone_.wait(lock, [&] { return batches_ == 0; });
}

ProcessTable& ProcessTable::shared() {
    static auto* table =
        new ProcessTable(platform::ProcessInfo::system(), BrennStore::folder() / "hung-v2.json",
                         Clock::system()); // never destroyed: late detail reads still use it
    return *table;
}

std::string ProcessTable::processKey(std::int32_t pid, std::uint64_t startTime) {
    // E.g. "1234:98765", where the start time tells a reused pid apart.
    return std::to_string(pid) + ":" + std::to_string(startTime);
}

std::vector<std::int32_t> ProcessTable::allPIDs(const platform::ProcessInfo& kernel) {
    return kernel.allPIDs();
}

std::optional<ProcessReading> ProcessTable::basicReading(std::int32_t pid,
                                                         const platform::ProcessInfo& kernel) {
    auto process = kernel.open(pid);
    if (!process) return std::nullopt;
    auto basic = basicOf(*process);
    if (!basic) return std::nullopt;
    return basic->first;
}

std::pair<std::string, std::string> ProcessTable::commandLine(std::int32_t pid,
                                                              const platform::ProcessInfo& kernel) {
    auto process = kernel.open(pid);
    if (!process) return {};
    return commandLineOf(*process);
}

std::optional<std::uint64_t> ProcessTable::privateBytes(std::int32_t pid,
                                                        const platform::ProcessInfo& kernel) {
    auto process = kernel.open(pid);
    if (!process) return std::nullopt;
    return process->privateBytes();
}

std::optional<ProcessReading> ProcessTable::reading(std::int32_t pid,
                                                    const platform::ProcessInfo& kernel) {
    auto process = kernel.open(pid);
    if (!process) return std::nullopt;
    auto basic = basicOf(*process);
    if (!basic) return std::nullopt;
    auto& [result, stat] = *basic;
    Details details;
    // Command lines are read only for processes of the current user, and this path uses no cache.
    if (result.uid == getuid()) std::tie(details.path, details.arguments) = commandLineOf(*process);
    addUsage(details, *process, stat);
    result.apply(details);
    return result;
}

std::optional<std::string> ProcessTable::bundlePath(const std::string& path) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::optional<std::string>> cache;
    std::lock_guard guard(lock);
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    // The cache is cleared whole once past bundleCacheLimit, and answers of nothing are cached
    // too.
    if (cache.size() > bundleCacheLimit) cache.clear();
    std::optional<std::string> answer;
    // "/Applications/X.app/Contents/MacOS/X" gives "/Applications/X.app", the cut falling just
    // after ".app".
    if (auto at = path.find(".app/"); at != std::string::npos)
        answer = path.substr(0, at + 4);
    else if (path.ends_with(".app"))
        answer = path;
    cache.emplace(path, answer);
    return answer;
}

ProcessTable::Details ProcessTable::readDetails(std::int32_t pid, std::uint32_t uid,
                                                std::uint64_t startTime, bool cacheAllowed) {
    Details details;
    auto process = kernel_.open(pid);
    if (!process) return details;
    auto stat = process->stat();
    // Another process under the same id is not the one asked about.
    if (!stat || (startTime != 0 && stat->startTime != startTime)) return details;

    std::string key = processKey(pid, startTime);
    Executable executable{
        process->executableIdentity().value_or(platform::ProcessInfo::FileIdentity{}), stat->name};
    bool cached = false;
    if (cacheAllowed) {
        std::lock_guard lock(commandLock_);
        if (auto it = commandCache_.find(key);
            it != commandCache_.end() && it->second.executable == executable) {
            details.path = it->second.path;
            details.arguments = it->second.arguments;
            details.responsiblePid = it->second.responsiblePid;
            cached = true;
        }
    }
    if (!cached) {
        if (uid == getuid()) std::tie(details.path, details.arguments) = commandLineOf(*process);
        // No process is held responsible for another here: responsiblePid stays absent.
        if (cacheAllowed) {
            std::lock_guard lock(commandLock_);
            // Stored even when the path is empty for another user's process, so that process is
            // not read again while it lives.
            commandCache_[key] =
                Command{executable, details.path, details.arguments, details.responsiblePid};
        }
    }
    addUsage(details, *process, *stat);
    return details;
}

std::map<std::string, std::string> ProcessTable::hungNames() const {
    std::lock_guard lock(inFlightLock_);
    return hungNames_;
}

void ProcessTable::setHungNames(std::map<std::string, std::string> names) {
    std::lock_guard lock(inFlightLock_);
    hungNames_ = std::move(names);
}

void ProcessTable::runBatch(
    const std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint64_t, std::string>>& batch,
    Box& box) {
    for (const auto& [pid, uid, startTime, name] : batch) {
        {
            std::lock_guard lock(batchesLock_);
            // Checked before each process, so a closing table stops a batch between reads rather
            // than during one.
            if (closing_) return;
        }
        std::string key = processKey(pid, startTime);
        {
            std::lock_guard lock(inFlightLock_);
            // The entry stays for as long as readDetails blocks, and read counts it as stuck once
            // it is older than hungAfter.
            inFlight_[key] = InFlight{name, clock_.now()};
        }
        Details details = readDetails(pid, uid, startTime, true);
        {
            std::lock_guard lock(inFlightLock_);
            inFlight_.erase(key);
        }
        std::lock_guard lock(box.lock);
        box.details[pid] = std::move(details);
        box.done.insert(key);
    }
}

std::map<std::int32_t, ProcessReading> ProcessTable::read(double deadline) {
    using Marks = std::map<std::string, BrennStore::HungMark>;

    // 1. The cheap facts, on the caller's thread.
    std::map<std::int32_t, ProcessReading> readings;
    // Pids that vanish or cannot be read are left out.
    for (std::int32_t pid : kernel_.allPIDs())
        if (auto reading = basicReading(pid, kernel_)) readings[pid] = std::move(*reading);

    // 2. to 6. Which processes to leave alone.
    std::set<std::string> keys;
    for (const auto& [pid, reading] : readings)
        keys.insert(processKey(pid, reading.startTime));
    Date now = clock_.now();
    Marks kept;
    for (auto& [key, mark] : BrennStore::readJSON<Marks>(hungFile_).value_or(Marks{}))
        if (keys.count(key) && now - mark.since < markLifetime) kept.emplace(key, mark);
    std::set<std::string> skip;
    {
        std::lock_guard lock(inFlightLock_);
        // A process whose earlier read is still in flight is not read again.
        for (const auto& [key, entry] : inFlight_)
            skip.insert(key);
    }
    bool retry = retryHung.load();
    // Marked processes are skipped unless retryHung is on and the mark is at least retryAfter old.
    for (const auto& [key, mark] : kept)
        if (!retry || now - mark.since < retryAfter) skip.insert(key);

    // 7. to 10. The details, in batches on the concurrent queue.
    auto box = std::make_shared<Box>();
    {
        std::lock_guard lock(commandLock_);
        // The command cache keeps only processes present now.
        std::erase_if(commandCache_, [&](const auto& entry) { return !keys.count(entry.first); });
    }
    std::vector<std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint64_t, std::string>>>
        batches;
    for (const auto& [pid, reading] : readings) {
        if (skip.count(processKey(pid, reading.startTime))) continue;
        // E.g. 20 processes with a batch size of 8 make batches of 8, 8 and 4.
        if (batches.empty() || batches.back().size() == batchSize) batches.emplace_back();
        batches.back().emplace_back(pid, reading.uid, reading.startTime, reading.name);
    }
    // Both counters are raised before any submit, so no batch can bring either to zero early.
    box->remaining = batches.size();
    {
        std::lock_guard lock(batchesLock_);
        batches_ += batches.size();
    }
    for (auto& batch : batches) {
        // Each task holds its own reference to the box and gets its batch moved into it.
        DetailsQueue::shared().submit([this, box, batch = std::move(batch)] {
            runBatch(batch, *box);
            {
                std::lock_guard lock(box->lock);
                if (--box->remaining == 0) box->finished.notify_all();
            }
            // The last use of the table: its destructor may run as soon as this unlocks.
            std::lock_guard lock(batchesLock_);
            if (--batches_ == 0) batchesDone_.notify_all();
        });
    }

    // 11. and 12. Wait no longer than the deadline, then take what came.
    std::map<std::int32_t, Details> details;
    std::set<std::string> done;
    {
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(std::max(deadline, 0.0)));
        std::unique_lock lock(box->lock);
        box->finished.wait_until(lock, until, [&] { return box->remaining == 0; });
        // Copied under the lock, because late batches keep writing into the box afterwards.
        details = box->details;
        done = box->done;
    }

    // 13. to 17. Hung marks.
    std::vector<std::pair<std::string, InFlight>> stuck;
    {
        std::lock_guard lock(inFlightLock_);
        for (const auto& [key, entry] : inFlight_)
            if (now - entry.start >= hungAfter) stuck.emplace_back(key, entry);
    }
    Marks marks;
    for (const auto& [key, mark] : kept)
        if (!done.count(key)) marks.emplace(key, mark);
    for (const auto& [key, entry] : stuck)
        marks[key] = BrennStore::HungMark{entry.name, entry.start};
    bool sameKeys = std::equal(marks.begin(), marks.end(), kept.begin(), kept.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; });
    // The file is written when the set of marked keys changed, or when something is stuck and more
    // than rewriteEvery seconds have passed since the last write.
    if (!sameKeys ||
        (!stuck.empty() && now.secondsSince1970 - lastHungWrite_.load() > rewriteEvery)) {
        BrennStore::writeJSON(marks, hungFile_);
        lastHungWrite_ = now.secondsSince1970;
    }
    {
        std::lock_guard lock(inFlightLock_);
        // hungNames_ is rebuilt from the marks, under the same lock as inFlight_.
        hungNames_.clear();
        for (const auto& [key, mark] : marks)
            hungNames_[key] = mark.name;
    }

    // 18. and 19.
    for (auto& [pid, d] : details)
        if (auto it = readings.find(pid); it != readings.end()) it->second.apply(d);
    return readings;
}

void ProcessReading::apply(const ProcessTable::Details& details) {
    path = details.path;
    arguments = details.arguments;
    if (!path.empty()) {
        // The executable's file name, unless the process goes by another name: it was started
        // through a link of that name or named itself. The kernel keeps 15 bytes of that name.
        std::string file = lastComponent(path);
        // E.g. the kernel name "gnome-terminal-" with path ".../gnome-terminal-server" becomes the
        // full file name, while "Web Content" under ".../firefox" stays as it is.
        if (name.empty() || file.starts_with(name)) name = file;
    }
    cpuNanos = details.cpuNanos;
    footprintBytes = details.footprint;
    residentBytes = details.resident;
    diskReadBytes = details.diskRead;
    diskWriteBytes = details.diskWrite;
    // Absent means the process answers for itself.
    responsiblePid = details.responsiblePid.value_or(pid);
    readyThreads = details.readyThreads;
    controlGroup = details.controlGroup;
}

} // namespace ulmar
