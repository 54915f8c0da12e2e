#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"
#include "RemoteCore/Channel/WireCoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// One session of the local terminal host, as a control message lists it.
struct TermSessionInfo {
    std::string id;
    std::string title;
    std::optional<std::string> cwd;
    std::int32_t pid = 0;
    Date created;
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    std::int64_t clients = 0;
    std::optional<std::string> foreground;
    std::optional<std::string> keep; ///< text here, a Boolean in TermMessage
    std::optional<std::string> lastCommand;
    ULMAR_RECORD(TermSessionInfo, id, title, cwd, pid, created, cols, rows, clients, foreground,
                 keep, lastCommand)
};

/// The link's control message, and the envelope of every remote operation: the operation's
/// name in `op`, its record as JSON text in `data`.
struct TermMessage {
    std::string op;
    std::optional<std::string> session;
    std::optional<std::int64_t> cols;
    std::optional<std::int64_t> rows;
    std::optional<std::string> cwd;
    std::optional<std::string> command;
    std::optional<std::string> title;
    std::optional<std::string> client;
    std::optional<std::int64_t> version;
    std::optional<std::vector<TermSessionInfo>> sessions;
    std::optional<std::int32_t> exitCode;
    std::optional<std::string> error;
    std::optional<std::string> data;
    std::optional<bool> keep;
    ULMAR_RECORD(TermMessage, op, session, cols, rows, cwd, command, title, client, version,
                 sessions, exitCode, error, data, keep)

    /// The `op` of a failure answer; not an operation name.
    static constexpr std::string_view failureOp = "error";
    /// How an answer names an operation that its side does not serve; the name follows.
    static constexpr std::string_view unknownOpPrefix = "unknown op ";

    /// A message carrying `body` under `op`. A body that cannot be encoded leaves `data`
    /// absent; the message is still made.
    template <class Body>
    static TermMessage withBody(std::string op, std::optional<std::string> session,
                                const Body& body) {
        TermMessage message;
        message.op = std::move(op);
        message.session = std::move(session);
        message.data = wireCoder.encode(body);
        return message;
    }

    /// The record in `data`, or nothing when there is none or it does not decode as `Body`
    /// (a peer's body nested deeper than `wireDepth` is refused unparsed).
    template <class Body> std::optional<Body> body() const {
        if (!data) return std::nullopt;
        auto json = json::parse(*data, wireDepth);
        if (!json) return std::nullopt;
        return wireCoder.decodeJson<Body>(*json);
    }

    /// A failure answer: `op` "error" and the text in `error`, nothing else.
    static TermMessage failure(std::string error);
    /// The failure answer to an operation that is not served.
    static TermMessage unknownOp(std::string_view op);
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::TermSessionInfo)
ULMAR_CODING_EXTERN(ulmar::TermMessage)
