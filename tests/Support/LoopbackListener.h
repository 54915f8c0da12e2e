#pragma once

#include <cstdint>

namespace ulmar::test {

/// A listening TCP socket on 127.0.0.1 with a free port, closed with the object.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 8);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    /// The next connection's descriptor (close-on-exec); -1 when none came within
    /// `timeoutMs` (negative: wait for one).
    int accept(int timeoutMs = -1);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace ulmar::test
