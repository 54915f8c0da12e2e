#pragma once

#include "RemoteCore/Channel/MessagePipe.h"
#include "RemoteCore/Channel/SecureChannel.h"

#include <memory>
#include <string>
#include <vector>

namespace ulmar {

/// Reaches a channel's transport, which only tests may look at or change.
struct SecureChannelTestAccess {
    static std::optional<NoiseIK::Transport>& transport(SecureChannel& channel) {
        return channel.transport_;
    }
};

namespace test {

/// A pipe whose every step the test scripts: it records what is sent and hands the channel
/// whatever the test delivers, on the queue the channel gave it.
class FakePipe final : public MessagePipe {
public:
    struct Sent {
        std::string bytes;
        std::function<void()> completion;
        bool completed = false;
    };
    std::vector<Sent> sent;
    int closeCalls = 0;
    bool started = false;

    void start(Executor& queue, Ready ready, Message message, Closed closed) override {
        started = true;
        queue_ = &queue;
        ready_ = std::move(ready);
        message_ = std::move(message);
        closed_ = std::move(closed);
    }
    using MessagePipe::send;
    void send(std::string message, std::function<void()> completion) override {
        sent.push_back({std::move(message), std::move(completion)});
    }
    void close() override { ++closeCalls; }

    void becomeReady() {
        queue_->post([ready = ready_] {
            if (ready) ready();
        });
    }
    void deliver(std::string message) {
        queue_->post([message = message_, bytes = std::move(message)] { message(bytes); });
    }
    void end(std::optional<std::string> reason) {
        queue_->post([closed = closed_, reason] { closed(reason); });
    }
    void complete(std::size_t index) {
        auto& entry = sent.at(index);
        if (entry.completed) return;
        entry.completed = true;
        if (entry.completion) entry.completion();
    }
    void completeAll() {
        for (std::size_t i = 0; i < sent.size(); ++i)
            complete(i);
    }

private:
    Executor* queue_ = nullptr;
    Ready ready_;
    Message message_;
    Closed closed_;
};

} // namespace test
} // namespace ulmar
