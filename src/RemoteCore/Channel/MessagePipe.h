#pragma once

#include "BrennCore/Store/Executor.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ulmar {

/// Carries whole, opaque messages both ways between two peers; reports once when usable, each
/// message in order, and its end with an optional reason (none for an orderly end).
class MessagePipe {
public:
    using Ready = std::function<void()>;
    using Message = std::function<void(std::string)>;
    using Closed = std::function<void(std::optional<std::string>)>;

    /// The largest message accepted from the wire.
    static constexpr std::size_t maxMessage = 1048576;

    virtual ~MessagePipe() = default;

    /// Begins the link; every callback runs on `queue`, which must outlive the pipe.
    virtual void start(Executor& queue, Ready ready, Message message, Closed closed) = 0;
    /// Sends one message; the completion runs once the transport has taken it.
    virtual void send(std::string message, std::function<void()> completion) = 0;
    void send(std::string message) { send(std::move(message), nullptr); }
    /// Ends the link from this side; also aborts a connect or upgrade under way.
    virtual void close() = 0;
};

} // namespace ulmar
