/*
 * Reads process facts from a proc-style folder and signals processes through pidfds. ProcessInfo
 * reads the boot time and clock-tick rate once at construction, lists numeric entries as PIDs, and
 * open hands out a Process that owns a descriptor to one PID's folder. Every Process reading then
 * goes relative to that descriptor, so all readings come from the folder opened once.
 * PinnedProcess holds a pidfd, and signalPinned pins before it checks, so the signal targets the
 * process that passed the check.
 */
#include "Platform/ProcessInfo.h"

#include "Platform/Text.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ctime>
#include <unistd.h>

namespace ulmar::platform {

namespace {

// Parses the whole text: "12" gives 12, "12 kB" gives nothing. Callers cut the number out first.
template <class T> std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The value of a "Key:  value unit" line in a status-like file, as its first number.
std::optional<std::uint64_t> field(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // The key must run right up to a colon. For "VmRSS:\t  2048 kB" the blanks are skipped and
        // 2048 is read, while "VmRSSx: 5" does not match.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            line.remove_prefix(key.size() + 1);
            std::size_t begin = line.find_first_not_of(" \t");
            if (begin == std::string_view::npos) return std::nullopt;
            line.remove_prefix(begin);
            return number<std::uint64_t>(line.substr(0, line.find_first_of(" \t")));
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Reads at most limit bytes relative to an open folder. A read error gives nothing, but end of
// file returns the bytes read so far, so a longer file yields its first limit bytes.
std::optional<std::string> readAt(int folder, const char* name, std::size_t limit) {
    int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buffer[4096];
    bool failed = false;
    while (data.size() < limit) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (failed) return std::nullopt;
    return data;
}

// Works on a duplicate because closedir also closes the descriptor given to fdopendir, and the
// caller's folder must stay open. Dot entries and any name with a non-digit are skipped.
std::vector<std::string> numericEntries(int folder) {
    std::vector<std::string> names;
    int fd = dup(folder);
    if (fd < 0) return names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos)
            names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

} // namespace

ProcessInfo::ProcessInfo(std::filesystem::path root) : root_(std::move(root)) {
    long ticks = sysconf(_SC_CLK_TCK);
    // Falls back to 100 ticks per second when sysconf gives no positive answer.
    ticks_ = ticks > 0 ? ticks : 100;
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (auto stat = readAt(fd, "stat", 1u << 20)) {
        // "btime <seconds since 1970>", one line among the counters
        std::size_t at = stat->find("\nbtime ");
        if (at != std::string::npos) {
            std::string_view rest = std::string_view(*stat).substr(at + 7);
            // A btime line that does not parse sets bootTime_ to 0.
            bootTime_ = number<std::uint64_t>(rest.substr(0, rest.find('\n'))).value_or(0);
        }
    }
    close(fd);
}

const ProcessInfo& ProcessInfo::system() {
    // Built once, on the first call, with the constructor's default root.
    static const ProcessInfo proc;
    return proc;
}

std::vector<pid_t> ProcessInfo::allPIDs() const {
    std::vector<pid_t> pids;
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return pids;
    for (const auto& name : numericEntries(fd))
        if (auto pid = number<pid_t>(name); pid && *pid > 0) pids.push_back(*pid);
    close(fd);
    return pids;
}

std::optional<ProcessInfo::Process> ProcessInfo::open(pid_t pid) const {
    if (pid <= 0) return std::nullopt;
    // A PID that has no folder, for example one that has already exited, fails here. Otherwise the
    // descriptor moves into the Process, whose destructor closes it.
    int fd = ::open((root_ / std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return Process(fd, bootTime_, ticks_);
}

// The source is left with -1, so only one object ever closes the descriptor.
ProcessInfo::Process::Process(Process&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), bootTime_(other.bootTime_), ticks_(other.ticks_) {}

ProcessInfo::Process& ProcessInfo::Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (folder_ >= 0) close(folder_);
        folder_ = std::exchange(other.folder_, -1);
        bootTime_ = other.bootTime_;
        ticks_ = other.ticks_;
    }
    return *this;
}

ProcessInfo::Process::~Process() {
    if (folder_ >= 0) close(folder_);
}

std::optional<std::string> ProcessInfo::Process::read(const char* name, std::size_t limit) const {
    return readAt(folder_, name, limit);
}

std::optional<ProcessInfo::Stat> ProcessInfo::Process::stat() const {
    auto text = read("stat", 4096);
    if (!text) return std::nullopt;
    // "pid (name) state ppid ..."; the name may hold spaces and parentheses, so it ends at the last
    // ")".
    std::string_view s = *text;
    std::size_t open = s.find(" (");
    std::size_t close = s.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    Stat result;
    // The PID is the text before " (": "123 (a (b) c) S 1 ..." gives PID 123 and the name "a (b)
    // c".
    auto pid = number<pid_t>(s.substr(0, open));
    if (!pid) return std::nullopt;
    result.pid = *pid;
    result.name = text::lossyUTF8(s.substr(open + 2, close - open - 2));
    std::vector<std::string_view> fields; // fields[0] is the state (field 3 of the file)
    std::string_view rest = s.substr(close + 1);
    // Only the first 20 fields after the name are split. fields[11] to [14] are user, system and
    // children's times in ticks, and fields[19] is the start in ticks since boot.
    for (std::size_t at = 0; at < rest.size() && fields.size() < 20;) {
        std::size_t begin = rest.find_first_not_of(" \n", at);
        if (begin == std::string_view::npos) break;
        std::size_t end = rest.find_first_of(" \n", begin);
        if (end == std::string_view::npos) end = rest.size();
        fields.push_back(rest.substr(begin, end - begin));
        at = end;
    }
    if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
    result.state = fields[0][0];
    auto ppid = number<pid_t>(fields[1]);
    auto user = number<std::uint64_t>(fields[11]);
    auto system = number<std::uint64_t>(fields[12]);
    auto childUser = number<std::uint64_t>(fields[13]);
    auto childSystem = number<std::uint64_t>(fields[14]);
    auto start = number<std::uint64_t>(fields[19]);
    if (!ppid || !user || !system || !start || !childUser || !childSystem) return std::nullopt;
    result.ppid = *ppid;
    auto ticks = static_cast<std::uint64_t>(ticks_);
    // With 100 ticks per second and bootTime_ 1000, a start of 250 ticks gives startTime 1002 and
    // startMicros 1002500000.
    result.startTime = bootTime_ + *start / ticks;
    result.startTicks = *start;
    result.startMicros = bootTime_ * 1'000'000 + *start * 1'000'000 / ticks;
    // Nanoseconds per tick come first: at 100 ticks each tick is 10000000 ns.
    result.cpuNanos = (*user + *system) * (1'000'000'000ull / ticks);
    result.childCpuNanos = (*childUser + *childSystem) * (1'000'000'000ull / ticks);
    return result;
}

std::optional<uid_t> ProcessInfo::Process::user() const {
    auto text = read("status", 1u << 16);
    if (!text) return std::nullopt;
    // "Uid:\treal\teffective\tsaved\tfilesystem"
    std::size_t at = text->find("\nUid:");
    if (at == std::string::npos) return std::nullopt;
    std::string_view line = std::string_view(*text).substr(at + 5);
    line = line.substr(0, line.find('\n'));
    std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::nullopt;
    // Skips the real UID and the blanks after it, so the effective UID is returned:
    // "Uid:\t1000\t0\t0\t0" gives 0.
    begin = line.find_first_not_of(" \t", line.find_first_of(" \t", begin));
    if (begin == std::string_view::npos) return std::nullopt;
    line.remove_prefix(begin);
    return number<uid_t>(line.substr(0, line.find_first_of(" \t")));
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ProcessInfo::Process::memory() const {
    auto text = read("status", 1u << 16);
    if (!text) return std::nullopt;
    auto resident = field(*text, "VmRSS");
    auto anonymous = field(*text, "RssAnon");
    if (!resident || !anonymous) return std::nullopt; // kernel threads have no memory of their own
    std::uint64_t swapped = field(*text, "VmSwap").value_or(0);
    // The file gives kB. VmRSS 2048, RssAnon 1000 and VmSwap 24 give 2097152 resident bytes and
    // 1048576 anonymous-plus-swapped bytes. A missing VmSwap counts as 0.
    return std::pair{*resident * 1024, (*anonymous + swapped) * 1024};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ProcessInfo::Process::storageBytes() const {
    auto text = read("io", 4096);
    if (!text) return std::nullopt;
    auto readBytes = field(*text, "read_bytes");
    auto writeBytes = field(*text, "write_bytes");
    // Both counters must be present, or the result is nothing.
    if (!readBytes || !writeBytes) return std::nullopt;
    return std::pair{*readBytes, *writeBytes};
}

std::optional<std::int64_t> ProcessInfo::Process::runningThreads() const {
    int tasks = openat(folder_, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return std::nullopt;
    std::int64_t running = 0;
    bool any = false;
    // Counts threads whose state letter, two characters past the last ")", is R. The result is
    // nothing when no thread's stat could be read.
    for (const auto& tid : numericEntries(tasks)) {
        auto text = readAt(tasks, (tid + "/stat").c_str(), 4096);
        if (!text) continue; // the thread ended meanwhile
        std::size_t close = text->rfind(')');
        if (close == std::string::npos || close + 2 >= text->size()) continue;
        any = true;
        if ((*text)[close + 2] == 'R') ++running;
    }
    ::close(tasks);
    if (!any) return std::nullopt;
    return running;
}

std::optional<std::string> ProcessInfo::Process::executable() const {
    char buffer[PATH_MAX];
    ssize_t n = readlinkat(folder_, "exe", buffer, sizeof buffer);
    // A link that fills the whole buffer may be cut off, so it is refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(n));
    static constexpr std::string_view deleted = " (deleted)";
    // A " (deleted)" suffix is dropped, so an executable that was removed or replaced still
    // reports its path.
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return text::lossyUTF8(path);
}

std::optional<ProcessInfo::FileIdentity> ProcessInfo::Process::executableIdentity() const {
    struct stat st {};
    // Flags 0 make fstatat follow the exe link, so the identity is that of the executable file's
    // device and inode.
    if (fstatat(folder_, "exe", &st, 0) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::string> ProcessInfo::Process::arguments() const {
    // The raw argument bytes with their NUL separators, cut at 128 KiB.
    return read("cmdline", 128u << 10);
}

std::optional<std::string> ProcessInfo::Process::controlGroup() const {
    auto text = read("cgroup", 1u << 16);
    if (!text) return std::nullopt;
    std::optional<std::string> named;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        // A cgroup v2 line ("0::path") wins at once. Otherwise the last name=systemd line's path
        // is used, or nothing if neither appears.
        if (line.starts_with("0::")) return text::lossyUTF8(line.substr(3));
        if (auto at = line.find(":name=systemd:"); at != std::string_view::npos)
            named = text::lossyUTF8(line.substr(at + 14));
    }
    return named;
}

std::optional<std::uint64_t> ProcessInfo::Process::privateBytes() const {
    auto text = read("smaps_rollup", 1u << 16);
    if (!text) return std::nullopt;
    auto clean = field(*text, "Private_Clean");
    auto dirty = field(*text, "Private_Dirty");
    if (!clean || !dirty) return std::nullopt;
    // Private clean and dirty kB from smaps_rollup, added and turned into bytes.
    return (*clean + *dirty) * 1024;
}

std::uint64_t ProcessInfo::microsSince1970(std::uint64_t startTicks) const {
    // The same formula stat uses for startMicros, so the two results match for equal ticks.
    return bootTime_ * 1'000'000 + startTicks * 1'000'000 / static_cast<std::uint64_t>(ticks_);
}

std::optional<std::uint64_t> ProcessInfo::startTicks(pid_t pid) const {
    auto process = open(pid);
    if (!process) return std::nullopt;
    auto stat = process->stat();
    if (!stat) return std::nullopt;
    return stat->startTicks;
}

std::optional<PinnedProcess> PinnedProcess::pin(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // From here on the pidfd refers to this one process, and a PID that has already gone fails to
    // pin.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return std::nullopt;
    return PinnedProcess(pid, fd);
}

PinnedProcess::PinnedProcess(PinnedProcess&& other) noexcept
    : pid_(other.pid_), fd_(std::exchange(other.fd_, -1)) {}

PinnedProcess& PinnedProcess::operator=(PinnedProcess&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        pid_ = other.pid_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PinnedProcess::~PinnedProcess() {
    if (fd_ >= 0) ::close(fd_);
}

bool PinnedProcess::signal(int number) const {
    // Signals through the pidfd, so a later process that reuses the PID number is not the target.
    return fd_ >= 0 && ::syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0;
}

bool signalPinned(pid_t pid, int signal, const std::function<bool()>& stillOurs) {
    // Pinned first, checked second: what the check reads then belongs to the pinned process.
    auto pinned = PinnedProcess::pin(pid);
    if (!pinned || !stillOurs()) return false;
    return pinned->signal(signal);
}

bool signalIfSame(pid_t pid, std::uint64_t startTicks, int signal, const ProcessInfo& kernel) {
    // Equal start ticks tell the recorded process apart from a new one that reuses its PID.
    return signalPinned(pid, signal, [&] { return kernel.startTicks(pid) == startTicks; });
}

double uptimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic clock time in seconds, with nanoseconds as the fraction; changes to the wall clock
    // do not move it.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool processExists(pid_t pid) {
    // Signal 0 sends nothing. EPERM means the process exists but may not be signalled, so it still
    // counts as existing.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace ulmar::platform
