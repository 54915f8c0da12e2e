#pragma once

#include "RemoteCore/Channel/TermMessage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ulmar {

/// One unit of a channel's byte stream: a control message, or terminal bytes of a named session.
struct TermFrame {
    struct Input {
        std::string session;
        std::string bytes;
        bool operator==(const Input&) const = default;
    };
    struct Output {
        std::string session;
        std::string bytes;
        bool operator==(const Output&) const = default;
    };
    std::variant<TermMessage, Input, Output> value;
    bool operator==(const TermFrame&) const = default;

    static TermFrame control(TermMessage message) { return {std::move(message)}; }
    static TermFrame input(std::string session, std::string bytes) {
        return {Input{std::move(session), std::move(bytes)}};
    }
    static TermFrame output(std::string session, std::string bytes) {
        return {Output{std::move(session), std::move(bytes)}};
    }

    /// The largest body a reader accepts.
    static constexpr std::size_t maxBody = 8u << 20;
    /// The longest session name in bytes.
    static constexpr std::size_t maxSessionName = 255;

    /// Length prefix and body. A session name longer than 255 bytes is cut at the last whole
    /// UTF-8 character within them, so the reader still takes it.
    std::string encoded() const;
    /// The frame of one body, or nothing when it does not decode.
    static std::optional<TermFrame> decode(std::string_view body);
};

/// Collects a stream's bytes into frames. Holds at most one incomplete frame.
struct TermFrameReader {
    std::string buffer;
    bool failed = false;

    /// The frames these bytes complete, in stream order. An impossible length sets `failed`,
    /// empties the buffer and returns the frames found before it.
    std::vector<TermFrame> feed(std::string_view bytes);
};

/// Where the local terminal host listens, and what this build calls itself to it.
namespace TermPaths {
/// <Application Support>/UlmarBrenn/term.sock.
std::string socketPath();
/// "<version> (<build>)".
std::string appVersion();
inline constexpr int version = 1;
} // namespace TermPaths

} // namespace ulmar
