#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace ulmar::platform {

/// The outcome of one run of an outside program.
struct ProgramResult {
    int status = -1;    ///< exit code; 128 + signal when a signal ended it; -1 when killed at the
                        ///< limit or never started
    std::string output; ///< standard output
    std::string errors; ///< standard error; "cannot start <path>" when it could not be started
    bool timedOut = false; ///< killed at the limit
    bool stuck = false;    ///< still not reaped about a second after the kill
    pid_t pid = 0;         ///< 0 when nothing was started
};

/// Runs a program at an absolute path with an argument list (never through a shell), standard
/// input at end of file, in a process group of its own, and collects what it writes. When it
/// outlives `timeLimit` seconds its whole group is killed. Blocks the calling thread; the child
/// is always reaped, a stuck one in the background. Only the three standard descriptors reach
/// the child.
ProgramResult runBounded(const std::string& path, const std::vector<std::string>& arguments,
                         double timeLimit);

/// Starts a program that goes on after the call (a launched application), in a session of its
/// own with standard input, output and error on /dev/null; it is reaped in the background.
/// False when it could not be started.
bool startDetached(const std::string& path, const std::vector<std::string>& arguments);

} // namespace ulmar::platform
