#pragma once

#include "RemoteCore/Channel/MessagePipe.h"
#include "RemoteCore/Channel/NoiseIK.h"
#include "RemoteCore/Channel/PairingInfo.h"
#include "RemoteCore/Channel/TermFrame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ulmar {

/// The handshake payload each side sends: its name and optional identifiers.
struct RemoteHello {
    std::string name;
    std::int64_t version = 1;
    std::optional<std::string> macID;
    std::optional<std::string> pairingCode;
    std::optional<std::string> error;
    ULMAR_RECORD(RemoteHello, name, version, macID, pairingCode, error)

    /// JSON bytes; empty when encoding fails.
    std::string encoded() const;
    /// Nothing unless the bytes are a hello (JSON nested past `wireDepth` is refused unparsed).
    static std::optional<RemoteHello> decode(std::string_view bytes);
};

/// One pipe turned into an authenticated, encrypted link of terminal frames: a Noise IK
/// handshake, then every pipe message one sealed chunk of at most 60000 plaintext bytes.
/// Everything runs on the owner's queue; exactly one `Closed` event ends it.
class SecureChannel : public std::enable_shared_from_this<SecureChannel> {
public:
    struct Ready {
        std::string peerHello;
    };
    struct Closed {
        std::optional<std::string> reason;
    };
    using Event = std::variant<Ready, TermFrame, Closed>;
    /// Gets the initiator's static key (32 bytes) and payload; the reply payload admits.
    using Authorize =
        std::function<std::optional<std::string>(std::string_view key, std::string_view payload)>;

    static constexpr std::size_t chunkSize = 60000;

    /// An initiator must be given `peerKey`; a responder none.
    static std::shared_ptr<SecureChannel> make(std::shared_ptr<MessagePipe> pipe, NoiseIK::Role role,
                                               NoiseIK::PrivateKey staticKey,
                                               std::optional<NoiseIK::PublicKey> peerKey,
                                               Executor& queue, const LinkFlavor& flavor);

    /// Set before `start`; called on the queue.
    std::function<void(Event)> onEvent;
    /// Responder only; refuses everyone until set.
    Authorize authorize;

    /// The other side's static key as the handshake knows it.
    std::optional<std::string> peerStaticKey() const;

    /// Starts the pipe; `ready` is the pipe's.
    void start(std::function<void()> ready = nullptr);
    /// Initiator: starts and sends message 1 with the hello once the pipe is ready.
    void start(std::string hello);
    /// Sends a frame once the link is open; otherwise only calls the completion.
    void send(TermFrame frame, std::function<void()> completion = nullptr);
    void close();

    SecureChannel(std::shared_ptr<MessagePipe> pipe, NoiseIK::Role role,
                  NoiseIK::PrivateKey staticKey, std::optional<NoiseIK::PublicKey> peerKey,
                  Executor& queue, const LinkFlavor& flavor);

private:
    friend struct SecureChannelTestAccess;

    void firstMessage(const std::string& hello);
    void receive(const std::string& message);
    void pipeClosed(std::optional<std::string> reason);
    void sendStep(const TermFrame& frame, std::function<void()> completion);
    void end(std::optional<std::string> reason);

    std::shared_ptr<MessagePipe> pipe_;
    Executor& queue_;
    NoiseIK noise_;
    std::optional<NoiseIK::Transport> transport_;
    TermFrameReader reader_;
    bool closed_ = false;
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RemoteHello)
