/*
 * Starts Xvfb in a child that reports its chosen display number on a pipe, and keeps ":" plus that
 * number as the display name. A missing program, a failed pipe or no number within the wait leaves
 * the name empty, so running() is false.
 */
#include "Support/Xvfb.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ulmar::test {

XvfbServer::XvfbServer() {
    const char* program = "/usr/bin/Xvfb";
    if (access(program, X_OK) != 0) return;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    server_ = fork();
    if (server_ == 0) {
        // The server picks a free display and writes its number here once it accepts clients.
        dup2(ready[1], 3);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program, "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24",
              nullptr);
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    // Reads one character at a time until a newline, end of file, or 15 seconds without data:
    // "7\n" gives ":7".
    while (server_ > 0 && poll(&wait, 1, 15000) > 0) {
        char c;
        if (read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
}

} // namespace ulmar::test
