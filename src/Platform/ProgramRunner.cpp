/*
 * Runs outside programs through posix_spawn. runBounded connects standard output and standard
 * error to pipes and starts the child as the leader of a new process group. A Run object then
 * polls those pipes and a pidfd until the child is reaped and, when asked, until standard output
 * ends. When the limit passes, the group gets SIGTERM (if a grace is set) and then SIGKILL, each
 * followed by a bounded wait and drain. A child that is still not reaped is waited for by a
 * detached thread. startDetached starts the child in a new session and reaps it the same way, and
 * childEnvironment builds the NAME=value list that both use.
 */
#include "Platform/ProgramRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The caller's environment, copied by childEnvironment unless `clearEnvironment` is set.
extern char** environ;

namespace ulmar::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Extra reading time after a normal exit, because a grandchild can still hold a pipe open after
// the child is gone.
constexpr auto drainGrace = std::chrono::seconds(2);
// Bounds the wait after SIGKILL and each drain that follows a kill or a graceful end.
constexpr auto killGrace = std::chrono::seconds(1);
// Longest single poll when no pidfd could be opened, so that reap() is retried at least this
// often.
constexpr auto pollStep = std::chrono::milliseconds(50);

// Turns a waitpid status into the shape of ProgramResult::status. Death by signal 9 gives 137,
// exit(3) gives 3, and a missing status or a stopped or continued one gives -1.
int statusOf(std::optional<int> raw) {
    if (!raw) return -1;
    if (WIFSIGNALED(*raw)) return 128 + WTERMSIG(*raw);
    if (WIFEXITED(*raw)) return WEXITSTATUS(*raw);
    return -1;
}

// Raw pidfd_open call. It gives -1 when the kernel refuses or lacks it, and Run then falls back to
// polling with pollStep.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

/// One output stream of the child; its bytes count only once it reached end of file.
struct Stream {
    // Closed and set to -1 once the stream has ended.
    int fd = -1;
    std::string bytes;
    bool ended = false;
    std::size_t limit = 0; ///< 0: keep everything
    // Set when bytes past `limit` were dropped.
    bool cut = false;

    // Reads until the nonblocking descriptor would block or reaches its end. Past the limit it
    // keeps reading but drops the bytes, so the child never blocks on a full pipe. With a limit of
    // 100 and 90 bytes kept, a 30-byte read keeps 10 and sets `cut`, and later reads keep nothing.
    void drain() {
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                auto size = static_cast<std::size_t>(n);
                if (limit > 0 && bytes.size() + size > limit) {
                    size = limit - bytes.size();
                    cut = true;
                }
                bytes.append(buffer, size);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // No data for now: the stream stays open for the next poll.
            if (n < 0 && errno == EAGAIN) return;
            ended = true; // end of file, or an error that ends the stream all the same
            close(fd);
            fd = -1;
            return;
        }
    }
};

/// The argument vector: the path itself first, then the arguments, then a null entry.
std::vector<char*> argumentVector(const std::string& path,
                                  const std::vector<std::string>& arguments) {
    // The path doubles as argv[0]. The pointers point into the caller's strings, which must
    // outlive the vector.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The spawn calls pass text through c_str(), which would silently cut the text at the first zero
// byte, so such text is refused instead.
bool holdsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool holdsNul(const std::string& path, const std::vector<std::string>& arguments) {
    if (holdsNul(path)) return true;
    for (const auto& a : arguments)
        if (holdsNul(a)) return true;
    return false;
}

// Covers the working folder and the environment overrides; a missing override value counts as
// clean.
bool holdsNul(const RunOptions& options) {
    if (holdsNul(options.workingFolder)) return true;
    for (const auto& [name, value] : options.environment)
        if (holdsNul(name) || (value && holdsNul(*value))) return true;
    return false;
}

// The pointers point into `entries`, so the list is valid only while `entries` lives and is not
// resized.
std::vector<char*> pointers(std::vector<std::string>& entries) {
    std::vector<char*> list;
    for (auto& entry : entries)
        list.push_back(entry.data());
    list.push_back(nullptr);
    return list;
}

// Owns the read ends and the pidfd of one spawned child and closes them on destruction. It tracks
// whether the child has been reaped and whether each stream has reached its end.
class Run {
public:
    /// `err` -1: standard error is not collected. With `outputEnd` the run has ended only once
    /// standard output has ended too.
    Run(pid_t pid, int out, int err, std::size_t outputLimit, bool outputEnd, bool keepUnfinished)
        : pid_(pid), pidfd_(pidfdOpen(pid)), outputEnd_(outputEnd),
          keepUnfinished_(keepUnfinished) {
        streams_[0].fd = out;
        streams_[0].limit = outputLimit;
        streams_[1].fd = err;
        streams_[1].limit = outputLimit; // standard error is outside output too
        // A stream that is not collected counts as ended from the start, so it never holds up
        // drainUntil or pump.
        streams_[1].ended = err < 0;
        // Nonblocking, so that drain() returns on EAGAIN instead of stalling the loop.
        for (auto& s : streams_)
            if (s.fd >= 0) fcntl(s.fd, F_SETFL, O_NONBLOCK);
    }
    ~Run() {
        for (auto& s : streams_)
            if (s.fd >= 0) close(s.fd);
        if (pidfd_ >= 0) close(pidfd_);
    }

    /// Waits for the child to end, draining both streams, until the deadline. True when it ended.
    bool waitForExit(Clock::time_point deadline) {
        while (!ended() && Clock::now() < deadline) {
            // The pidfd is watched only until the reap, because an exited process's pidfd stays
            // readable and would make every later poll return at once.
            pump(deadline, !reaped_);
            reap();
        }
        return ended();
    }

    /// Drains until both streams end or the deadline.
    void drainUntil(Clock::time_point deadline) {
        while ((!streams_[0].ended || !streams_[1].ended) && Clock::now() < deadline)
            pump(deadline, false);
    }

    void signal(int number) {
        ::kill(-pid_, number);
        if (!reaped_) ::kill(pid_, number); // once reaped the number may belong to another
    }

    bool reaped() const { return reaped_; }
    bool outputCut() const { return streams_[0].cut; }
    /// The wait status; none when waiting failed, so how the child ended is unknown.
    std::optional<int> rawStatus() const { return raw_; }
    std::string output() { return take(streams_[0]); }
    std::string errors() { return take(streams_[1]); }

private:
    // With outputEnd_ set, a reaped child whose standard output is still open (held by a
    // grandchild) has not ended yet.
    bool ended() const { return reaped_ && (!outputEnd_ || streams_[0].ended); }
    std::string take(Stream& stream) {
        // Moves the bytes out, so a second call returns an empty string. A stream that never
        // reached its end is dropped unless keepUnfinished_ is set.
        return stream.ended || keepUnfinished_ ? std::move(stream.bytes) : std::string();
    }

    void reap() {
        if (reaped_) return;
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        // A result of 0 means the child is still running. Any error other than EINTR (such as
        // ECHILD) also marks it reaped so the loops stop, but raw_ stays empty and statusOf then
        // gives -1.
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            reaped_ = true;
            if (r == pid_) raw_ = raw;
        }
    }

    // One poll round over the open streams and, while the child lives, its exit.
    void pump(Clock::time_point deadline, bool watchExit) {
        pollfd fds[3];
        int count = 0;
        // Maps each poll slot back to stream 0, stream 1 or 2 for the pidfd.
        int index[3];
        for (int i = 0; i < 2; ++i) {
            if (streams_[i].ended) continue;
            index[count] = i;
            fds[count++] = {streams_[i].fd, POLLIN, 0};
        }
        bool exitWatched = watchExit && pidfd_ >= 0;
        if (exitWatched) {
            index[count] = 2;
            fds[count++] = {pidfd_, POLLIN, 0};
        }
        // The extra millisecond makes up for the cast rounding down: 0.4 ms left would otherwise
        // become a zero-timeout poll that spins until the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) +
                    std::chrono::milliseconds(1);
        if (watchExit && pidfd_ < 0) left = std::min<std::chrono::milliseconds>(left, pollStep);
        if (left.count() < 0) return;
        int ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(left.count()));
        // On a timeout or an error the callers re-check the deadline. Pidfd readiness needs no
        // handling here because reap() follows.
        if (ready <= 0) return;
        for (int k = 0; k < count; ++k)
            if (index[k] < 2 && fds[k].revents) streams_[index[k]].drain();
    }

    pid_t pid_;
    int pidfd_;
    bool outputEnd_;
    Stream streams_[2];
    bool keepUnfinished_;
    bool reaped_ = false;
    std::optional<int> raw_;
};

} // namespace

// Overrides apply in order over the copied environment. {"PATH", "/bin"} removes every "PATH=..."
// entry and then adds "PATH=/bin". {"LC_*", none} uses the key "LC_" and removes "LC_ALL=C"
// because its '=' lies at or after the prefix, so the prefix matches only within names. A '*' name
// that has a value is an ordinary exact name.
std::vector<std::string> childEnvironment(const RunOptions& options) {
    std::vector<std::string> entries;
    if (!options.clearEnvironment)
        for (char** e = environ; e && *e; ++e)
            entries.emplace_back(*e);
    for (const auto& [name, value] : options.environment) {
        bool prefix = !value && !name.empty() && name.back() == '*';
        std::string key = prefix ? name.substr(0, name.size() - 1) : name + "=";
        std::erase_if(entries, [&](const std::string& entry) {
            return entry.compare(0, key.size(), key) == 0 &&
                   (!prefix || entry.find('=') >= key.size());
        });
        if (value) entries.push_back(name + "=" + *value);
    }
    return entries;
}

ProgramResult runBounded(const std::string& path, const std::vector<std::string>& arguments,
                         double timeLimit, const RunOptions& options) {
    ProgramResult result;
    int out[2], err[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of any other child. The dup2 actions give the
    // child descriptors without that flag.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (!options.discardErrors && pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.discardErrors)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, options.errorsIntoOutput ? out[1] : err[1], 2);
    // Only descriptors 0 to 2 survive into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    // Starts as a failure code, so input holding a zero byte takes the "cannot start" path without
    // spawning.
    int spawned = EINVAL;
    if (!holdsNul(path, arguments) && !holdsNul(options)) {
        auto environment = childEnvironment(options);
        // The argument and environment vectors are temporaries that live until the end of this
        // full expression, which covers the whole posix_spawn call.
        spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes,
                              argumentVector(path, arguments).data(), pointers(environment).data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its write ends, or the pipes would never reach end of file.
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        if (err[0] >= 0) close(err[0]);
        result.errors = "cannot start " + path;
        return result;
    }
    result.pid = pid;

    Run run(pid, out[0], err[0], options.outputLimit, options.outputWithinLimit,
            options.keepUnfinishedStreams);
    // Negative limits become 0. Such a limit skips waiting entirely and goes straight to the kill
    // path with `timedOut` set.
    auto limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(timeLimit, 0.0)));
    if (timeLimit > 0 && run.waitForExit(Clock::now() + limit)) {
        // Standard output or error may still be held by a grandchild after the exit, so reading
        // goes on for up to drainGrace.
        run.drainUntil(Clock::now() + drainGrace);
        result.status = statusOf(run.rawStatus());
        result.output = run.output();
        result.outputCut = run.outputCut();
        result.errors = run.errors();
        return result;
    }

    result.timedOut = true;
    if (options.terminateGrace > 0) {
        run.signal(SIGTERM);
        auto grace = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options.terminateGrace));
        if (run.waitForExit(Clock::now() + grace)) {
            run.drainUntil(Clock::now() + killGrace);
            result.status = statusOf(run.rawStatus());
            result.output = run.output();
            result.outputCut = run.outputCut();
            result.errors = run.errors();
            return result;
        }
    }
    // After SIGKILL the status stays -1 even when the reap succeeds, matching the header's "killed
    // at the limit".
    run.signal(SIGKILL);
    run.waitForExit(Clock::now() + killGrace);
    run.drainUntil(Clock::now() + killGrace);
    result.stuck = !run.reaped();
    result.output = run.output();
    result.outputCut = run.outputCut();
    result.errors = run.errors();
    if (result.stuck)
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    return result;
}

// The child gets its own session, so it is outside the caller's process group and terminal. It
// gets an empty signal mask and the default SIGPIPE action, whatever the caller blocked or
// ignored.
bool startDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const RunOptions& options) {
    if (holdsNul(path, arguments)) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    auto environment = childEnvironment(options);
    int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes,
                              argumentVector(path, arguments).data(), pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    // Reaps the child whenever it ends, without blocking the caller.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace ulmar::platform
