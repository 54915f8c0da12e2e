#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ulmar::platform {

/// The outcome of one run of an outside program.
struct ProgramResult {
    int status = -1;    ///< exit code; 128 + signal when a signal ended it; -1 when killed at the
                        ///< limit, never started, or its end could not be learnt
    std::string output; ///< standard output
    std::string errors; ///< standard error; "cannot start <path>" when it could not be started
    bool timedOut = false; ///< killed at the limit
    bool outputCut =
        false;          ///< standard output passed `RunOptions::outputLimit`; the rest was dropped
    bool stuck = false; ///< still not reaped about a second after the kill
    pid_t pid = 0;      ///< 0 when nothing was started
};

/// How a run differs from the caller's own process.
struct RunOptions {
    std::string workingFolder;     ///< empty: the caller's working folder
    bool clearEnvironment = false; ///< start from an empty environment, not the caller's
    /// Applied in order over the starting environment: a value sets the variable, none removes
    /// it; a name ending in '*' with no value removes every variable with that prefix.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    /// At the limit the group first gets SIGTERM and this many seconds to end; 0 kills at once.
    /// A child that ends within the grace is reported with its own status, `timedOut` still set.
    double terminateGrace = 0;
    /// Standard output must reach its end within the limit too: a child that leaves it open (or
    /// a grandchild that holds it) counts as timed out, and its group is stopped.
    bool outputWithinLimit = false;
    /// Keeps at most this many bytes of standard output and reads the rest away; 0 keeps all.
    std::size_t outputLimit = 0;
    /// Standard error goes to the null device instead of being collected.
    bool discardErrors = false;
    /// Standard error goes into the output pipe, so `output` holds both streams in the order
    /// they were written and `errors` stays empty.
    bool errorsIntoOutput = false;
    /// A stream still held open by another process (a background grandchild) when the run ends
    /// comes back with what was read of it, not empty.
    bool keepUnfinishedStreams = false;
};

/// Runs a program at an absolute path with an argument list (never through a shell), standard
/// input at end of file, in a process group of its own, and collects what it writes. When it
/// outlives `timeLimit` seconds its whole group is killed. Blocks the calling thread; the child
/// is always reaped, a stuck one in the background. Only the three standard descriptors reach
/// the child.
ProgramResult runBounded(const std::string& path, const std::vector<std::string>& arguments,
                         double timeLimit, const RunOptions& options = {});

/// The environment a child gets under `options`, as NAME=value entries (exposed for tests).
std::vector<std::string> childEnvironment(const RunOptions& options);

/// Starts a program that goes on after the call (a launched application), in a session of its
/// own with standard input, output and error on /dev/null; it is reaped in the background.
/// False when it could not be started. Of `options`, the environment and the working folder
/// apply.
bool startDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const RunOptions& options = {});

} // namespace ulmar::platform
