/*
 * Runs test code in separate processes: a function in one forked child, a function in many
 * children at once, or a whole program with piped standard input and output. Every wait status
 * passes through statusOf, so normal exits and deaths by signal land in one number space.
 * runProgram builds argv and envp before forking, pumps both pipes from one poll loop until the
 * child's output ends, and only then reaps the child.
 */
#include "Support/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ulmar::test {

namespace {
// A normal exit gives its code; death by a signal gives 128 plus the signal number (SIGKILL, 9,
// gives 137); anything else gives -1.
int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}
} // namespace

int runInChild(const std::function<int()>& body) {
    pid_t child = fork();
    // _exit keeps the child from running atexit handlers and static destructors inherited from the
    // parent.
    if (child == 0) _exit(body());
    int raw = 0;
    waitpid(child, &raw, 0);
    return statusOf(raw);
}

// All children are forked before any is waited for, so their bodies overlap in time.
std::vector<int> runInChildrenAtOnce(int count, const std::function<int(int)>& body) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t child = fork();
        if (child == 0) _exit(body(i));
        children.push_back(child);
    }
    std::vector<int> statuses;
    for (pid_t child : children) {
        int raw = 0;
        // A failed fork (negative pid) or a failed wait puts -1 at that index, so the result
        // always has one entry per child, in index order.
        if (child < 0 || waitpid(child, &raw, 0) != child) {
            statuses.push_back(-1);
            continue;
        }
        statuses.push_back(statusOf(raw));
    }
    return statuses;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& environment) {
    std::map<std::string, std::string> merged;
    // Entries without '=' are dropped; the std::map keeps one value per key, lets the given
    // variables replace inherited ones, and yields the entries sorted by name.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : environment)
        merged[key] = value;
    std::vector<std::string> entries;
    for (const auto& [key, value] : merged)
        entries.push_back(key + "=" + value);
    return entries;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment,
                     const std::string& input) {
    int in[2], out[2];
    // On pipe failure the default RunResult comes back: status -1 and empty output.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    // Everything the child needs is made before fork: after it, in a process with other
    // threads, only async-signal-safe calls are allowed.
    std::vector<std::string> envStrings = environmentWith(environment);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // dup2 clears close-on-exec on descriptors 0 and 1 only, so the original pipe ends still
        // close at execve; 127 reports an execve that failed.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // Feed input and drain output together so neither side blocks on a full pipe.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    // Ignoring SIGPIPE for the whole process makes a write to a child that stopped reading fail
    // with EPIPE instead of killing the test.
    signal(SIGPIPE, SIG_IGN);
    RunResult result;
    std::size_t sent = 0;
    int inFd = in[1];
    // Empty input is closed at once, so the child reads end of file right away.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    for (;;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        // With inFd at -1 only the output entry is polled; the one-second timeout just runs the
        // loop again.
        poll(fds, inFd >= 0 ? 2 : 1, 1000);
        if (inFd >= 0 && fds[1].revents) {
            ssize_t n = write(inFd, input.data() + sent, input.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            // A write error other than EAGAIN, such as EPIPE, gives up on the rest of the input.
            if (n < 0 && errno != EAGAIN) sent = input.size();
            if (sent == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        if (fds[0].revents) {
            char buffer[4096];
            ssize_t n = read(out[0], buffer, sizeof buffer);
            // A read of 0 means every write end is closed, normally because the child exited; a
            // read error also ends the loop.
            if (n <= 0) break;
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (inFd >= 0) close(inFd);
    close(out[0]);
    int raw = 0;
    // The child is reaped only after its output is drained, so it never blocks on a full pipe
    // while the parent waits.
    waitpid(child, &raw, 0);
    result.status = statusOf(raw);
    return result;
}

} // namespace ulmar::test
