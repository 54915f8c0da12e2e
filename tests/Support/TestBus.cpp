/*
 * Starts a private dbus-daemon in a child process, reads the address it prints on a pipe, and
 * points DBUS_SESSION_BUS_ADDRESS at it; destruction restores the earlier value, or removes the
 * variable, then terminates and reaps the daemon.
 */
#include "Support/TestBus.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace ulmar::test {

TestBus::TestBus(const std::string& listen) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    daemon_ = fork();
    if (daemon_ == 0) {
        close(pipeFds[0]);
        std::string fd = "--print-address=" + std::to_string(pipeFds[1]);
        std::string address = "--address=" + listen;
        // With an empty listen the null pointer in that slot ends the argument list early, so the
        // daemon chooses its own address.
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
               listen.empty() ? nullptr : address.c_str(), nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[512];
    std::string line;
    ssize_t n;
    // Reads until a newline arrives or the pipe hits end of file; if exec failed, the child's exit
    // closes the write end, the line stays empty and the constructor throws.
    while (line.find('\n') == std::string::npos &&
           (n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        line.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    if (line.empty()) throw std::runtime_error("dbus-daemon did not start");
    address_ = line.substr(0, line.find('\n'));
    // The old value is saved before setenv overwrites it, so the destructor can put it back.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadPrevious_ = true;
        previous_ = old;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

TestBus::~TestBus() {
    if (hadPrevious_)
        setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (daemon_ > 0) {
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
    }
}

} // namespace ulmar::test
