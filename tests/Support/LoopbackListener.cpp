/*
 * Opens a TCP listening socket on the loopback address with port 0, so the system picks a free
 * port, then reads that port back and hands out accepted connections, optionally waiting only a
 * bounded time for one.
 */
#include "Support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ulmar::test {

LoopbackListener::LoopbackListener(int backlog) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, backlog);
    socklen_t size = sizeof address;
    // Since bind was given port 0, getsockname is the only way to learn the port the system chose.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(fd_);
}

int LoopbackListener::accept(int timeoutMs) {
    if (timeoutMs >= 0) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout or a poll error both give -1; a negative timeout skips the poll and blocks in
        // accept.
        if (poll(&p, 1, timeoutMs) <= 0) return -1;
    }
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace ulmar::test
