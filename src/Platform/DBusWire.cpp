/*
 * Speaks the D-Bus wire protocol directly on a Unix socket. `encode` turns a Message whose body is
 * a run of strings into little-endian bytes, and `decode` parses one message from the front of a
 * buffer. `openSessionBus` connects to the first usable address by a deadline and queues EXTERNAL
 * authentication, BEGIN and Hello together; the caller's `flush` sends them, and the first `read`
 * consumes the server's answer line before any message is decoded. `read` decodes from an input
 * buffer that `fill` tops up by polling the socket. `awaitReply` loops over `read` until a reply
 * or error carries the wanted serial. A malformed stream closes the connection, since its framing
 * cannot be recovered.
 */
#include "Platform/DBusWire.h"

#include "Platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ulmar::platform::dbus {

namespace {

using Clock = std::chrono::steady_clock;
// The largest message `decode` accepts, 64 × 2^20 bytes; a header claiming more makes `decode`
// throw instead of waiting for bytes that would grow the input buffer without bound.
constexpr std::size_t maxMessage = 64u << 20;

// Header field codes; `decode` stores only the listed ones it needs and skips the values of the
// others.
enum Field : std::uint8_t {
    fieldPath = 1,
    fieldInterface = 2,
    fieldMember = 3,
    fieldErrorName = 4,
    fieldReplySerial = 5,
    fieldDestination = 6,
    fieldSender = 7,
    fieldSignature = 8,
};

// The bus drops a connection that sends a NUL byte or malformed UTF-8 in a text.
bool validText(std::string_view s) {
    // The loop has no increment of its own: it relies on `decodeScalar` moving `i` past each
    // scalar it reads. A decode failure or a zero scalar rejects the whole text.
    for (std::size_t i = 0; i < s.size();) {
        auto scalar = text::decodeScalar(s, i);
        if (!scalar || *scalar == 0) return false;
    }
    return true;
}

// Builds a little-endian message in `bytes`. Padding counts from the start of `bytes`, so
// alignment is only right when `bytes` begins at the first byte of the message.
class Writer {
public:
    // Appends NUL bytes until the length is a multiple of `to`; for example, at 13 bytes `pad(8)`
    // adds 3.
    void pad(std::size_t to) {
        while (bytes.size() % to)
            bytes.push_back('\0');
    }
    void byte(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    // Pads to 4, then writes the least significant byte first, matching the 'l' byte-order mark
    // that `encode` writes first.
    void u32(std::uint32_t v) {
        pad(4);
        for (int i = 0; i < 4; ++i)
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Overwrites four already written bytes in place without padding; used to patch length fields
    // that were reserved as zeros.
    void putU32At(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(v >> (8 * i));
    }
    // A D-Bus string is a 4-byte length (not counting the terminator), the bytes, then a NUL;
    // "abc" written at offset 0 takes 8 bytes.
    void string(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes.append(s);
        byte(0);
    }
    // A signature has a one-byte length and no alignment, so its text must stay under 256
    // characters.
    void signature(std::string_view s) {
        byte(static_cast<std::uint8_t>(s.size()));
        bytes.append(s);
        byte(0);
    }
    std::string bytes;
};

// Reads from a view of one whole message, with positions and alignment counted from its start. Any
// read past the end throws rather than returning partial data.
class Reader {
public:
    Reader(std::string_view data, bool littleEndian) : data_(data), little_(littleEndian) {}
    std::size_t pos = 0;
    // Rounds `pos` up to a multiple of `to`, for example 17 to 24 for 8, then checks that `pos` is
    // still within the data.
    void align(std::size_t to) {
        pos = (pos + to - 1) / to * to;
        need(0);
    }
    void need(std::size_t n) const {
        if (pos + n > data_.size()) throw std::runtime_error("dbus: truncated message");
    }
    std::uint8_t byte() {
        need(1);
        return static_cast<std::uint8_t>(data_[pos++]);
    }
    std::uint32_t u32() {
        align(4);
        need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            auto b = static_cast<std::uint8_t>(data_[pos + i]);
            // Assembles the bytes most significant first when the message's byte-order mark was
            // 'B'.
            v |= little_ ? std::uint32_t(b) << (8 * i) : std::uint32_t(b) << (8 * (3 - i));
        }
        pos += 4;
        return v;
    }
    std::string string() {
        std::uint32_t n = u32();
        // The `+ 1` covers the terminating NUL, which is skipped without being checked.
        need(std::size_t(n) + 1);
        std::string s(data_.substr(pos, n));
        pos += std::size_t(n) + 1;
        return s;
    }
    std::string signature() {
        std::uint8_t n = byte();
        need(std::size_t(n) + 1);
        std::string s(data_.substr(pos, n));
        pos += std::size_t(n) + 1;
        return s;
    }

private:
    std::string_view data_;
    bool little_;
};

// Reads without bounds checks; `decode` calls it only after making sure at least 16 bytes exist.
std::uint32_t peekU32(std::string_view b, std::size_t at, bool little) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        auto x = static_cast<std::uint8_t>(b[at + i]);
        v |= little ? std::uint32_t(x) << (8 * i) : std::uint32_t(x) << (8 * (3 - i));
    }
    return v;
}

// Turns "%xx" escapes in an address value into bytes, so "%2f" becomes '/'. A '%' without two hex
// digits after it is kept as is.
std::string unescapeAddressValue(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto hex = [&](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) && hex(v[i + 2])) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(v.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(v[i]);
        }
    }
    return out;
}

// Clamps at 0 so that a passed deadline makes `poll` return at once; a negative timeout would make
// `poll` wait without limit.
int remainingMs(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects to one "unix:path=..." or "unix:abstract=..." address by the deadline. A bus whose
// listen queue is full would hold a blocking connect without limit.
int connectAddress(std::string_view address, Clock::time_point deadline) {
    // Only Unix-socket transports are handled. Any other address gives -1, so the caller tries the
    // next one.
    if (!address.starts_with("unix:")) return -1;
    std::string_view rest = address.substr(5);
    std::string path;
    bool abstract = false;
    // Splits the address into comma-separated key=value pairs. Keys other than path and abstract
    // are ignored, and a later path or abstract overrides an earlier one.
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (pair.starts_with("path="))
            path = unescapeAddressValue(pair.substr(5));
        else if (pair.starts_with("abstract=")) {
            path = unescapeAddressValue(pair.substr(9));
            abstract = true;
        }
    }
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // An abstract name starts with a NUL byte in `sun_path`, so the name is copied one byte in.
    std::size_t offset = abstract ? 1 : 0;
    // The name must be non-empty and hold no NUL. It must also fit in `sun_path` with one byte to
    // spare: that byte is the leading NUL for an abstract name and the terminator for a path.
    if (path.empty() || path.find('\0') != std::string::npos ||
        path.size() + offset >= sizeof sa.sun_path)
        return -1;
    std::memcpy(sa.sun_path + offset, path.data(), path.size());
    // An abstract name's extent is given by this length alone, so no trailing NUL is counted; a
    // filesystem path counts its terminator.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                              path.size() + (abstract ? 0 : 1));
    // The socket is non-blocking so `connect` cannot wait past the deadline. `SOCK_CLOEXEC` keeps
    // the descriptor from being inherited across exec.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A local socket that cannot take the connection now says EAGAIN and cannot be waited on:
    // try again shortly until the deadline.
    while (connect(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
        int left = remainingMs(deadline);
        if ((errno != EAGAIN && errno != EINTR) || left <= 0) {
            ::close(fd);
            return -1;
        }
        // A `poll` on no descriptors acts as a sleep of at most 10 ms, or less when less time is
        // left.
        poll(nullptr, 0, std::min(left, 10));
    }
    return fd;
}

// Sends every byte, waiting for `POLLOUT` whenever the socket buffer is full. It returns false on
// any other error, or when `poll` times out at the deadline. `MSG_NOSIGNAL` turns a hung-up peer
// into an error instead of a SIGPIPE.
bool writeAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, remainingMs(deadline)) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

// Every text is checked before any byte is built, so a message is either encoded whole or not at
// all.
std::optional<std::string> encode(const Message& m) {
    for (std::string_view s : {std::string_view(m.path), std::string_view(m.interface),
                               std::string_view(m.member), std::string_view(m.destination)})
        if (!validText(s)) return std::nullopt;
    for (const auto& s : m.strings)
        if (!validText(s)) return std::nullopt;

    Writer w;
    // The fixed header is 'l' (little-endian), the type, flags 0 and protocol version 1, then the
    // body length at offset 4, the serial at 8 and the field array length at 12.
    w.byte('l');
    w.byte(m.type);
    w.byte(0);
    w.byte(1);
    w.u32(0); // body length, set below
    w.u32(m.serial);
    w.u32(0); // header field array length, set below
    std::size_t fieldsStart = w.bytes.size();
    // Empty values are left out, so a message without, say, a destination or a body has no such
    // field. Each field starts on an 8-byte boundary: the code byte, a one-character signature,
    // then the value.
    auto field = [&](Field code, char type, const std::string& value) {
        if (value.empty()) return;
        w.pad(8);
        w.byte(code);
        w.signature(std::string(1, type));
        if (type == 'g')
            w.signature(value);
        else
            w.string(value);
    };
    field(fieldPath, 'o', m.path);
    field(fieldInterface, 's', m.interface);
    field(fieldMember, 's', m.member);
    field(fieldDestination, 's', m.destination);
    // Holds one 's' per body string, so two arguments give "ss". An empty body gives an empty
    // text, which the lambda skips.
    std::string signature(m.strings.size(), 's');
    field(fieldSignature, 'g', signature);
    // The field array length excludes the padding after the last field, so it is patched before
    // padding to 8 for the body.
    w.putU32At(12, static_cast<std::uint32_t>(w.bytes.size() - fieldsStart));
    w.pad(8);
    std::size_t bodyStart = w.bytes.size();
    for (const auto& s : m.strings)
        w.string(s);
    w.putU32At(4, static_cast<std::uint32_t>(w.bytes.size() - bodyStart));
    return std::move(w.bytes);
}

std::optional<Message> decode(std::string_view bytes, std::size_t& consumed) {
    consumed = 0;
    // The first 16 bytes hold the fixed header and the field array length; with fewer, nothing can
    // be framed yet.
    if (bytes.size() < 16) return std::nullopt;
    bool little = bytes[0] == 'l';
    if (!little && bytes[0] != 'B') throw std::runtime_error("dbus: bad byte order");
    std::uint32_t bodyLength = peekU32(bytes, 4, little);
    std::uint32_t fieldsLength = peekU32(bytes, 12, little);
    // The field array starts at offset 16, and the body begins at the next multiple of 8. For
    // example, a `fieldsLength` of 61 ends the array at 77, so the body starts at 80.
    std::size_t headerEnd = (16 + std::size_t(fieldsLength) + 7) / 8 * 8;
    std::size_t total = headerEnd + bodyLength;
    // Checked before waiting for the rest of the message, so a bogus length cannot make the caller
    // buffer up to it.
    if (total > maxMessage) throw std::runtime_error("dbus: message too large");
    if (bytes.size() < total) return std::nullopt;

    std::string_view whole = bytes.substr(0, total);
    // The reader sees only this message, so no length inside it can reach into the next one.
    Reader r(whole, little);
    Message m;
    // Jumps to fixed offsets: the type at 1 and the serial at 8. The flags and version bytes are
    // not checked.
    r.pos = 1;
    m.type = r.byte();
    r.pos = 8;
    m.serial = r.u32();
    r.pos = 16;
    std::size_t fieldsEnd = 16 + fieldsLength;
    // Each field is aligned to 8. If that alignment reaches the end of the array, the loop stops.
    while (r.pos < fieldsEnd) {
        r.align(8);
        if (r.pos >= fieldsEnd) break;
        std::uint8_t code = r.byte();
        std::string type = r.signature();
        // Only the value types used in these header fields are understood. A value of any other
        // type cannot be skipped, because its size is unknown, so it throws.
        if (type == "s" || type == "o") {
            std::string v = r.string();
            switch (code) {
            case fieldPath:
                m.path = std::move(v);
                break;
            case fieldInterface:
                m.interface = std::move(v);
                break;
            case fieldMember:
                m.member = std::move(v);
                break;
            case fieldErrorName:
                m.errorName = std::move(v);
                break;
            case fieldDestination:
                m.destination = std::move(v);
                break;
            case fieldSender:
                m.sender = std::move(v);
                break;
            default:
                break;
            }
        } else if (type == "g") {
            std::string v = r.signature();
            if (code == fieldSignature) m.signature = std::move(v);
        } else if (type == "u") {
            std::uint32_t v = r.u32();
            if (code == fieldReplySerial) m.replySerial = v;
        } else if (type == "y") {
            r.byte();
        } else {
            throw std::runtime_error("dbus: unexpected header field type");
        }
    }
    // A value that ran past the declared array length means the header lengths disagree.
    if (r.pos > fieldsEnd) throw std::runtime_error("dbus: bad header fields");
    // The body is parsed only when the signature is all strings. Any other body stays unparsed and
    // `strings` stays empty, but the message is still consumed whole through `total`.
    if (!m.signature.empty() && m.signature.find_first_not_of('s') == std::string::npos) {
        r.pos = headerEnd;
        for (std::size_t i = 0; i < m.signature.size(); ++i)
            m.strings.push_back(r.string());
    }
    consumed = total;
    return m;
}

// A set, non-empty `DBUS_SESSION_BUS_ADDRESS` is used alone, split on ';' in order with empty
// pieces skipped. `XDG_RUNTIME_DIR` is consulted only when that variable is unset or empty.
std::vector<std::string> sessionBusAddresses() {
    std::vector<std::string> out;
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) {
        std::string_view all = a;
        while (!all.empty()) {
            std::size_t semi = all.find(';');
            if (semi != 0) out.emplace_back(all.substr(0, semi));
            if (semi == std::string_view::npos) break;
            all.remove_prefix(semi + 1);
        }
        return out;
    }
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        out.push_back("unix:path=" + std::string(run) + "/bus");
    return out;
}

// Tries each address in turn. The first one that connects and queues Hello is returned without
// being flushed, so nothing is sent until the caller calls `flush`.
std::unique_ptr<Connection> Connection::openSessionBus(Clock::time_point deadline) {
    for (const auto& address : sessionBusAddresses()) {
        int fd = connectAddress(address, deadline);
        if (fd < 0) continue;
        std::unique_ptr<Connection> c(new Connection(fd));
        // EXTERNAL authentication sends the decimal uid as hex; uid 1000 becomes "31303030".
        std::string uid = std::to_string(getuid());
        std::string hex = text::hex(std::as_bytes(std::span(uid)));
        // Authentication, BEGIN and Hello are pipelined: one round trip for the whole exchange.
        c->out_ = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\nBEGIN\r\n";
        c->awaitingAuth_ = true;
        // If Hello cannot be queued, the unique_ptr closes the socket when the loop moves on, and
        // the next address is tried. Hello takes serial 1.
        if (!c->queue(busCall("Hello", {}))) continue;
        return c;
    }
    return nullptr;
}

Connection::~Connection() {
    close();
}

// Setting `fd_` to -1 makes repeated calls, including the one from the destructor, do nothing.
void Connection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Message Connection::busCall(std::string member, std::vector<std::string> arguments) {
    Message m;
    m.type = Message::methodCall;
    m.path = "/org/freedesktop/DBus";
    m.interface = "org.freedesktop.DBus";
    m.destination = "org.freedesktop.DBus";
    m.member = std::move(member);
    m.strings = std::move(arguments);
    return m;
}

// A serial is used up only when encoding succeeds. Serials start at 1, so 0 never names a queued
// message.
std::uint32_t Connection::queue(Message message) {
    message.serial = nextSerial_;
    auto bytes = encode(message);
    if (!bytes) return 0;
    ++nextSerial_;
    out_ += *bytes;
    return message.serial;
}

// `out_` is cleared even on failure. A failed write also closes the connection, since a partly
// written message would leave the stream unframed.
bool Connection::flush(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return false;
    bool ok = writeAll(fd_, out_, Clock::now() + timeout);
    out_.clear();
    if (!ok) close();
    return ok;
}

// Returns false on timeout, on a `poll` error, when `wakeFd` is readable (it is not drained here),
// or at end of stream or a read error, which also closes the socket. EINTR or EAGAIN returns true,
// so the caller simply tries to decode again.
bool Connection::fill(Clock::time_point deadline, int wakeFd) {
    if (fd_ < 0) return false;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready = poll(p, wakeFd >= 0 ? 2 : 1, remainingMs(deadline));
    if (ready <= 0 || (wakeFd >= 0 && p[1].revents)) return false;
    char buffer[16384];
    ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        close();
        return false;
    }
    in_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Reads the authentication answer up to CRLF. More than 4096 bytes without a line end counts as
// failure. Bytes after the line stay in `in_` as the start of the message stream.
bool Connection::readLine(std::string& line, Clock::time_point deadline) {
    for (;;) {
        if (std::size_t end = in_.find("\r\n"); end != std::string::npos) {
            line = in_.substr(0, end);
            in_.erase(0, end + 2);
            return true;
        }
        if (in_.size() > 4096 || !fill(deadline)) return false;
    }
}

std::optional<Message> Connection::read(std::chrono::milliseconds timeout, int wakeFd) {
    auto deadline = Clock::now() + timeout;
    // Only an answer line beginning with "OK " lets messages follow.
    if (awaitingAuth_) {
        std::string line;
        if (!readLine(line, deadline)) return std::nullopt;
        if (!line.starts_with("OK ")) { // rejected: what we pipelined after it is void
            close();
            return std::nullopt;
        }
        awaitingAuth_ = false;
    }
    for (;;) {
        std::size_t consumed = 0;
        try {
            // Decoding is tried before reading, so messages already buffered are returned without
            // touching the socket.
            if (auto m = decode(in_, consumed)) {
                in_.erase(0, consumed);
                return m;
            }
        } catch (const std::runtime_error&) {
            close(); // the stream cannot be resynchronised
            return std::nullopt;
        }
        if (!fill(deadline, wakeFd)) return std::nullopt;
    }
}

// Messages that do not match, signals included, are discarded rather than kept for later reads.
// Each `read` gets only the time left, so the whole wait stays within `timeout`.
std::optional<Message> Connection::awaitReply(std::uint32_t serial,
                                              std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (auto m = read(std::chrono::milliseconds(remainingMs(deadline)))) {
        if ((m->type == Message::methodReturn || m->type == Message::error) &&
            m->replySerial == serial)
            return m;
    }
    return std::nullopt;
}

} // namespace ulmar::platform::dbus
