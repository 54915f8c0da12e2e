/*
 * Turns a MessagePipe into a Noise IK handshake followed by encrypted TermFrame traffic, with all
 * channel work on the owner's Executor. Both `start` overloads give the pipe callbacks that hold
 * weak pointers, so pipe events for a destroyed channel are dropped; the initiator's overload
 * writes handshake message 1 once the pipe is ready. `receive` moves the handshake forward by role
 * until `transport_` exists, then decrypts each pipe message and feeds it to a TermFrameReader
 * whose frames go to `onEvent`. `send` hops onto the queue and `sendStep` seals the encoded frame
 * chunk by chunk; `end` closes the pipe and emits `Closed`, guarded by `closed_`.
 */
#include "RemoteCore/Channel/SecureChannel.h"
#include "BrennCore/Store/JsonCoding.h"

#include <mutex>

namespace ulmar {

std::string RemoteHello::encoded() const {
    // An encoding failure gives an empty string, not an error.
    return wireCoder.encode(*this).value_or(std::string());
}

std::optional<RemoteHello> RemoteHello::decode(std::string_view bytes) {
    // Parsing is depth-limited by `wireDepth` before any decoding, and a parse failure gives
    // nothing.
    auto json = json::parse(bytes, wireDepth);
    if (!json) return std::nullopt;
    return wireCoder.decodeJson<RemoteHello>(*json);
}

std::shared_ptr<SecureChannel> SecureChannel::make(std::shared_ptr<MessagePipe> pipe,
                                                   NoiseIK::Role role,
                                                   NoiseIK::PrivateKey staticKey,
                                                   std::optional<NoiseIK::PublicKey> peerKey,
                                                   Executor& queue, const LinkFlavor& flavor) {
    return std::make_shared<SecureChannel>(std::move(pipe), role, std::move(staticKey),
                                           std::move(peerKey), queue, flavor);
}

SecureChannel::SecureChannel(std::shared_ptr<MessagePipe> pipe, NoiseIK::Role role,
                             NoiseIK::PrivateKey staticKey,
                             std::optional<NoiseIK::PublicKey> peerKey, Executor& queue,
                             const LinkFlavor& flavor)
    : pipe_(std::move(pipe)), queue_(queue),
      noise_(role, std::move(staticKey), std::move(peerKey), flavor.prologue) {}

std::optional<std::string> SecureChannel::peerStaticKey() const {
    if (!noise_.rs()) return std::nullopt;
    return noise_.rs()->raw();
}

void SecureChannel::start(std::function<void()> ready) {
    // A weak pointer keeps the pipe's callbacks from holding the channel alive, so messages or a
    // close that arrive after the channel is gone are ignored.
    std::weak_ptr<SecureChannel> weak = weak_from_this();
    pipe_->start(
        queue_, std::move(ready),
        [weak](std::string message) {
            if (auto self = weak.lock()) self->receive(message);
        },
        [weak](std::optional<std::string> reason) {
            if (auto self = weak.lock()) self->pipeClosed(std::move(reason));
        });
}

void SecureChannel::start(std::string hello) {
    std::weak_ptr<SecureChannel> weak = weak_from_this();
    // Message 1 is written only if the channel still exists when the pipe reports ready.
    start([weak, hello = std::move(hello)] {
        if (auto self = weak.lock()) self->firstMessage(hello);
    });
}

void SecureChannel::end(std::optional<std::string> reason) {
    // `pipe_->close()` may make the pipe report its own end back through `pipeClosed`; this flag
    // turns that second call into a no-op, so only one `Closed` is emitted.
    if (closed_) return;
    closed_ = true;
    pipe_->close();
    if (onEvent) onEvent(Closed{std::move(reason)});
}

void SecureChannel::firstMessage(const std::string& hello) {
    // A pipe that becomes ready after the channel closed sends nothing.
    if (closed_) return;
    std::string message;
    try {
        // A handshake error ends the channel with a "handshake: " reason and nothing goes out.
        message = noise_.writeFirstMessage(hello);
    } catch (const std::exception& error) {
        end(std::string("handshake: ") + error.what());
        return;
    }
    pipe_->send(std::move(message));
}

void SecureChannel::receive(const std::string& message) {
    if (closed_) return;
    try {
        // For a responder, the first message before the transport exists is handshake message 1,
        // which carries the initiator's static key and hello payload.
        if (!transport_ && noise_.role() == NoiseIK::Role::responder) {
            std::string payload = noise_.readFirstMessage(message);
            std::optional<std::string> reply;
            // If `authorize` is unset or no remote static key is known, `reply` stays empty and
            // the peer is refused with "not paired".
            if (noise_.rs() && authorize) reply = authorize(noise_.rs()->raw(), payload);
            if (!reply) {
                end("not paired");
                return;
            }
            // The authorizer's reply is the payload of message 2, and writing it yields the
            // transport keys, which are installed only after message 2 is handed to the pipe.
            auto [second, transport] = noise_.writeSecondMessage(*reply);
            pipe_->send(std::move(second));
            transport_ = std::move(transport);
            if (onEvent) onEvent(Ready{std::move(payload)});
            return;
        }
        // For an initiator, the first message before the transport exists is message 2, which
        // finishes the handshake.
        if (!transport_) {
            auto [payload, transport] = noise_.readSecondMessage(message);
            transport_ = std::move(transport);
            if (onEvent) onEvent(Ready{std::move(payload)});
            return;
        }
        // After the handshake each pipe message is one sealed chunk; a decryption failure throws
        // and ends the channel through the catch below.
        std::string plaintext = transport_->decrypt(message);
        // A chunk can hold part of a frame or several frames; the reader keeps an unfinished frame
        // until later chunks complete it.
        auto frames = reader_.feed(plaintext);
        // On an impossible length the frames returned from this same call are dropped too, and
        // none of them reach `onEvent`.
        if (reader_.failed) {
            end("bad frame");
            return;
        }
        for (auto& frame : frames)
            if (onEvent) onEvent(std::move(frame));
    } catch (const std::exception& error) {
        end(std::string(error.what()));
    }
}

void SecureChannel::pipeClosed(std::optional<std::string> reason) {
    end(std::move(reason));
}

void SecureChannel::send(TermFrame frame, std::function<void()> completion) {
    std::weak_ptr<SecureChannel> weak = weak_from_this();
    // Sending is posted so that `sendStep` runs on the queue like `receive`; if the channel is
    // gone by then, the completion still runs so a waiting caller is released.
    queue_.post([weak, frame = std::move(frame), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion();
            return;
        }
        self->sendStep(frame, std::move(completion));
    });
}

namespace {
// Calls the caller's completion once the pipe has taken every chunk of a frame, in whatever
// order (and on whatever thread) the pipe completes them.
struct Countdown {
    std::mutex lock;
    std::size_t remaining;
    std::function<void()> completion;
    void done() {
        std::size_t before;
        {
            std::lock_guard guard(lock);
            // The post-decrement returns the old count, so the call that sees 1 is the last chunk;
            // with 3 chunks the completion fires on the third `done`, whatever order they finish
            // in.
            before = remaining--;
        }
        if (before == 1 && completion) completion();
    }
};
} // namespace

void SecureChannel::sendStep(const TermFrame& frame, std::function<void()> completion) {
    // Before the handshake finishes or after the close, the frame is dropped but the completion
    // still runs.
    if (!transport_ || closed_) {
        if (completion) completion();
        return;
    }
    std::string bytes = frame.encoded();
    std::string_view all(bytes);
    auto countdown = std::make_shared<Countdown>();
    // Ceiling division, e.g. 130000 bytes with chunkSize 60000 gives 3 chunks of 60000, 60000 and
    // 10000. An encoded frame always has at least its 4-byte prefix, so the count is at least 1.
    countdown->remaining = (bytes.size() + chunkSize - 1) / chunkSize;
    countdown->completion = std::move(completion);
    // Sealing advances the transport's state, so it runs on a copy; `transport_` takes the
    // advanced state only after every chunk has been sealed.
    NoiseIK::Transport copy = *transport_;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunkSize) {
        std::string sealed;
        try {
            sealed = copy.encrypt(all.substr(offset, chunkSize));
        } catch (const std::exception& error) {
            end(std::string("encrypt: ") + error.what());
            // After a failure at chunk k of n, the chunks already sent call `done` at most k
            // times, leaving the count at 2 or more, so this direct call is the only completion.
            if (countdown->completion) countdown->completion();
            return;
        }
        pipe_->send(std::move(sealed), [countdown] { countdown->done(); });
    }
    transport_ = std::move(copy);
}

void SecureChannel::close() {
    // A strong capture keeps the channel alive until `end` runs on the queue, unlike `send`, which
    // gives up when the channel is gone.
    queue_.post([self = shared_from_this()] { self->end(std::nullopt); });
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::RemoteHello)
