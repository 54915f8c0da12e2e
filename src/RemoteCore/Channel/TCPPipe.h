#pragma once

#include "RemoteCore/Channel/MessagePipe.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ulmar {

/// Whole messages on a TCP stream, each a 4-byte big-endian body length (1 to 1048576) and the
/// body; nothing else on the wire.
class TCPPipe final : public MessagePipe, public std::enable_shared_from_this<TCPPipe> {
public:
    /// Wraps an accepted, connected socket; the pipe owns the descriptor from now on.
    static std::shared_ptr<TCPPipe> adopt(int socket);
    /// Connects to the host and port when started; ready once connected.
    static std::shared_ptr<TCPPipe> connect(std::string host, std::uint16_t port);
    ~TCPPipe() override;

    void start(Executor& queue, Ready ready, Message message, Closed closed) override;
    using MessagePipe::send;
    void send(std::string message, std::function<void()> completion) override;
    void close() override;

    struct State;
    explicit TCPPipe(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

} // namespace ulmar
