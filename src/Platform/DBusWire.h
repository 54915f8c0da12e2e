#pragma once

// The few D-Bus operations the family needs (emit a signal, subscribe to signals),
// spoken directly on the bus socket. A client library would pull in libsystemd and
// its dependencies, which the permission-hook process cannot afford to load.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::platform::dbus {

struct Message {
    enum Type : std::uint8_t { methodCall = 1, methodReturn = 2, error = 3, signal = 4 };
    std::uint8_t type = 0;
    std::uint32_t serial = 0;
    std::uint32_t replySerial = 0;
    std::string path, interface, member, signature, sender, destination, errorName;
    /// The body's values when the signature is a run of strings ("s", "ss", ...); empty otherwise.
    std::vector<std::string> strings;
};

/// Builds the wire bytes of a message whose body is a run of strings.
/// Returns nothing when a text is not valid UTF-8 or holds a NUL byte (the bus would drop us).
std::optional<std::string> encode(const Message& message);

/// Parses one message from the front of `bytes`. `consumed` is set to its length.
/// Returns nothing and sets `consumed` to 0 when more bytes are needed;
/// throws std::runtime_error on a malformed stream.
std::optional<Message> decode(std::string_view bytes, std::size_t& consumed);

/// The session bus addresses to try: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
std::vector<std::string> sessionBusAddresses();

class Connection {
public:
    /// Connects to the session bus by the deadline; nullptr when there is none. Authentication
    /// and the bus's Hello go out with the first flush, and the answer is checked by the first
    /// read.
    static std::unique_ptr<Connection>
    openSessionBus(std::chrono::steady_clock::time_point deadline);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Queues a message (its serial is assigned here); returns its serial or 0.
    std::uint32_t queue(Message message);
    /// Writes everything queued.
    bool flush(std::chrono::milliseconds timeout);
    /// Reads the next whole message; nothing at the time limit, when the bus hangs up,
    /// or when `wakeFd` (if given) becomes readable.
    std::optional<Message> read(std::chrono::milliseconds timeout, int wakeFd = -1);
    /// Waits for the answer to the call with this serial, passing other messages over.
    std::optional<Message> awaitReply(std::uint32_t serial, std::chrono::milliseconds timeout);

    int fileDescriptor() const { return fd_; }
    bool closed() const { return fd_ < 0; }

    static Message busCall(std::string member, std::vector<std::string> arguments);

private:
    explicit Connection(int fd) : fd_(fd) {}
    bool readLine(std::string& line, std::chrono::steady_clock::time_point deadline);
    bool fill(std::chrono::steady_clock::time_point deadline, int wakeFd = -1);
    void close();

    int fd_ = -1;
    std::uint32_t nextSerial_ = 1;
    bool awaitingAuth_ = false;
    std::string out_;
    std::string in_;
};

} // namespace ulmar::platform::dbus
