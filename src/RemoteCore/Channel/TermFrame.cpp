/*
 * Encodes and decodes TermFrames as a 4-byte big-endian length followed by a body whose first byte
 * is its type. A control body carries a TermMessage's JSON; an input or output body carries a
 * one-byte name length, the session name and the raw terminal bytes. `TermFrameReader::feed`
 * collects stream bytes, cuts complete bodies out of them and passes each to `TermFrame::decode`.
 * TermPaths gives the local host's socket path and this build's version text.
 */
#include "RemoteCore/Channel/TermFrame.h"

#include "Platform/Folders.h"
#include "Platform/Text.h"

#ifndef ULMAR_KOVEL_VERSION
// Builds that don't define these report "?".
#define ULMAR_KOVEL_VERSION "?"
#endif
#ifndef ULMAR_KOVEL_BUILD
#define ULMAR_KOVEL_BUILD "?"
#endif

namespace ulmar {

namespace {

constexpr char controlType = 0x01;
constexpr char inputType = 0x02;
constexpr char outputType = 0x03;

void putLength(std::string& out, std::size_t length) {
    auto n = static_cast<std::uint32_t>(length);
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((n >> shift) & 0xff));
}

// Requires at + 4 <= bytes.size(); callers check this before calling.
std::uint32_t lengthAt(std::string_view bytes, std::size_t at) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i)
        n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
    return n;
}

// Cut at a character boundary: the byte after the cut must not continue a sequence.
std::string_view sessionName(std::string_view name) {
    // Continuation bytes have the form 10xxxxxx. If a 2-byte character starts at byte 254,
    // name[255] continues it, so the cut moves back to 254 and 254 bytes are kept.
    if (name.size() <= TermFrame::maxSessionName) return name;
    std::size_t cut = TermFrame::maxSessionName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

// Each scalar must decode in turn; an empty name passes.
bool validUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!text::decodeScalar(text, i)) return false;
    return true;
}

std::string terminalBody(char type, std::string_view session, std::string_view bytes) {
    auto name = sessionName(session);
    std::string out;
    out.reserve(4 + 2 + name.size() + bytes.size());
    // The length counts the type byte and the name-length byte, e.g. name "a" with 3 bytes gives 2
    // + 1 + 3 = 6.
    putLength(out, 2 + name.size() + bytes.size());
    out.push_back(type);
    out.push_back(static_cast<char>(name.size()));
    out.append(name);
    out.append(bytes);
    return out;
}

} // namespace

std::string TermFrame::encoded() const {
    if (auto* message = std::get_if<TermMessage>(&value)) {
        // A failed encoding leaves an empty JSON text, giving a body of just the type byte that
        // `decode` then rejects.
        std::string json = wireCoder.encode(*message).value_or(std::string());
        std::string out;
        out.reserve(5 + json.size());
        putLength(out, 1 + json.size());
        out.push_back(controlType);
        out += json;
        return out;
    }
    if (auto* input = std::get_if<Input>(&value))
        return terminalBody(inputType, input->session, input->bytes);
    const auto& output = std::get<Output>(value);
    return terminalBody(outputType, output.session, output.bytes);
}

std::optional<TermFrame> TermFrame::decode(std::string_view body) {
    // An empty body has no type byte to read.
    if (body.empty()) return std::nullopt;
    char type = body[0];
    auto rest = body.substr(1);
    if (type == controlType) {
        auto json = json::parse(rest, wireDepth);
        if (!json) return std::nullopt;
        auto message = wireCoder.decodeJson<TermMessage>(*json);
        if (!message) return std::nullopt;
        return control(std::move(*message));
    }
    if (type != inputType && type != outputType) return std::nullopt;
    if (rest.empty()) return std::nullopt;
    auto n = static_cast<unsigned char>(rest[0]);
    // Name and length byte must fit in `rest`, e.g. a rest of 4 bytes allows n up to 3, which
    // leaves no terminal bytes.
    if (n >= rest.size()) return std::nullopt;
    auto name = rest.substr(1, n);
    // The encoder cuts names only at character boundaries, so a name that is not UTF-8 is refused.
    if (!validUTF8(name)) return std::nullopt;
    std::string bytes(rest.substr(1 + n));
    return type == inputType ? input(std::string(name), std::move(bytes))
                             : output(std::string(name), std::move(bytes));
}

std::vector<TermFrame> TermFrameReader::feed(std::string_view bytes) {
    std::vector<TermFrame> frames;
    buffer.append(bytes);
    std::size_t offset = 0;
    // `offset` walks over complete frames, and the buffer is erased once at the end rather than
    // once per frame.
    while (buffer.size() - offset >= 4) {
        std::uint32_t length = lengthAt(buffer, offset);
        // Zero, or more than maxBody (8 MiB), can't be a frame, and the stream can't be
        // resynchronized after it.
        if (length == 0 || length > TermFrame::maxBody) {
            failed = true;
            std::string().swap(buffer);
            return frames;
        }
        // A frame whose body has not fully arrived waits for later bytes.
        if (buffer.size() - offset - 4 < length) break;
        // A body that does not decode is skipped but still consumed, so the frames after it are
        // still read.
        if (auto frame = TermFrame::decode(std::string_view(buffer).substr(offset + 4, length)))
            frames.push_back(std::move(*frame));
        offset += 4 + length;
    }
    // When everything was consumed, swapping with an empty string releases the buffer's memory.
    if (offset == buffer.size()) {
        std::string().swap(buffer);
    } else {
        if (offset > 0) buffer.erase(0, offset);
        // Room for the whole waiting frame at once, so a large one is not grown by doubling.
        if (buffer.size() >= 4) buffer.reserve(4 + lengthAt(buffer, 0));
    }
    return frames;
}

namespace TermPaths {

std::string socketPath() {
    return (platform::applicationSupportFolder() / "UlmarBrenn" / "term.sock").string();
}

std::string appVersion() {
    return std::string(ULMAR_KOVEL_VERSION) + " (" + ULMAR_KOVEL_BUILD + ")";
}

} // namespace TermPaths

} // namespace ulmar
