#pragma once

#include "Platform/WebURL.h"
#include "RemoteCore/Channel/MessagePipe.h"

#include <memory>
#include <string>

namespace ulmar {

/// One message per WebSocket message (ws or wss), for links through the relay. Incoming
/// messages are capped at 1048576 bytes; a local close sends code 1000. Over TLS the chain and
/// the host name are verified and the host is sent for SNI.
class WebSocketPipe final : public MessagePipe,
                            public std::enable_shared_from_this<WebSocketPipe> {
public:
    struct Options {
        /// A PEM file of the only certificate authorities to trust; empty: the system's.
        std::string trustedCertificates;
    };
    static std::shared_ptr<WebSocketPipe> make(platform::WebURL url, Options options = {});
    ~WebSocketPipe() override;

    void start(Executor& queue, Ready ready, Message message, Closed closed) override;
    using MessagePipe::send;
    /// Before `start` this only calls the completion.
    void send(std::string message, std::function<void()> completion) override;
    void close() override;

    struct State;
    explicit WebSocketPipe(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
    bool started_ = false;
};

} // namespace ulmar
