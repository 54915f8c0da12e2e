/*
 * Tests TermFrame's wire coding, TermFrameReader's incremental splitting of a byte stream into
 * frames, and TermPaths. A frame is a 4-byte big-endian length counting the bytes after it, then a
 * type byte; input and output frames add a one-byte name length, the name and the data, while a
 * control frame adds a TermMessage as JSON. decode takes a body without its length prefix. The
 * reader keeps unfinished bytes in buffer between feed calls, returns all whole frames, and sets
 * failed when it meets a length outside its limits.
 */
#include "RemoteCore/Channel/TermFrame.h"
#include "Support/Hex.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace term_frame_tests {

TermMessage opMessage(std::string op) {
    TermMessage message;
    message.op = std::move(op);
    return message;
}

using ulmar::test::fromHex;
using ulmar::test::toHex;

// Big-endian 4-byte length, the same prefix encoded writes.
std::string header(std::uint32_t length) {
    std::string out;
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((length >> shift) & 0xff));
    return out;
}

TermFrame inputA() {
    return TermFrame::input("a", "hi");
}


TEST(TermFrame, ByteExamples) {
    EXPECT_EQ(toHex(inputA().encoded()), "000000050201616869");
    EXPECT_EQ(toHex(TermFrame::output("a", "").encoded()), "00000003030161");

    TermMessage message;
    message.op = "brenn.ai";
    auto encoded = TermFrame::control(message).encoded();
    // The control body is its type byte followed by JSON holding only the fields that are set.
    EXPECT_EQ(encoded.substr(4), std::string("\x01") + R"({"op":"brenn.ai"})");
    EXPECT_EQ(encoded.substr(0, 4), header(static_cast<std::uint32_t>(encoded.size() - 4)));

    message.error = "no";
    // substr(5) skips the length prefix and type byte; with error set as well, the JSON has
    // exactly two keys.
    auto json = nlohmann::json::parse(TermFrame::control(message).encoded().substr(5));
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json["error"], "no");
}

TEST(TermFrame, DecodeTable) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<TermFrame> frame;
    };
    // A name length may equal the remaining bytes, leaving empty data, but one more than the
    // remaining bytes is refused.
    std::vector<Case> cases{
        {"empty body", "", std::nullopt},
        {"unknown type", "\x04x", std::nullopt},
        {"control with empty JSON", "\x01", std::nullopt},
        {"control without op", std::string("\x01") + R"({"session":"a"})", std::nullopt},
        {"control", std::string("\x01") + R"({"op":"x","extra":1})",
         TermFrame::control(opMessage("x"))},
        {"input without a name length", "\x02", std::nullopt},
        {"name length one past the rest", std::string("\x02\x03", 2) + "ab", std::nullopt},
        {"name length equal to the rest", std::string("\x02\x02", 2) + "ab",
         TermFrame::input("ab", "")},
        {"output", std::string("\x03\x01", 2) + "sxyz", TermFrame::output("s", "xyz")},
        {"name not UTF-8", std::string("\x02\x01\xff", 3), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TermFrame::decode(c.body), c.frame) << c.name;
}

TEST(TermFrame, ControlJsonNestedPastTheLimitIsDropped) {
    // An unknown key would be ignored, so only the nesting limit refuses this one.
    auto body = [](int depth) {
        return std::string("\x01") + R"({"op":"x","extra":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    // The same frame is accepted at depth 10 and refused at depth 200.
    EXPECT_TRUE(TermFrame::decode(body(10)));
    EXPECT_EQ(TermFrame::decode(body(200)), std::nullopt);
}

TEST(TermFrame, LongSessionNamesAreCutAtACharacterBoundary) {
    std::string ascii(300, 'n');
    // A one-byte name length caps names at 255 bytes, so a 300-byte ASCII name comes back as its
    // first 255 bytes.
    auto frame = TermFrame::decode(TermFrame::input(ascii, "b").encoded().substr(4));
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::get<TermFrame::Input>(frame->value).session, ascii.substr(0, 255));

    // 254 ASCII bytes then "é" (two bytes): a byte cut would split it and the reader would
    // drop the frame; the name keeps 254 bytes instead.
    std::string name = std::string(254, 'n') + "\xc3\xa9" + "tail";
    TermFrameReader reader;
    auto frames = reader.feed(TermFrame::output(name, "out").encoded());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], TermFrame::output(std::string(254, 'n'), "out"));
}

TEST(TermFrameReader, SplitsAndJoins) {
    auto one = inputA().encoded();
    auto two = TermFrame::output("b", "yo").encoded();
    auto three = TermFrame::control(opMessage("z")).encoded();

    {
        TermFrameReader reader;
        // Every byte but the last yields nothing; the last byte completes the frame and leaves the
        // buffer empty.
        for (std::size_t i = 0; i + 1 < one.size(); ++i)
            EXPECT_TRUE(reader.feed(one.substr(i, 1)).empty()) << i;
        auto frames = reader.feed(one.substr(one.size() - 1));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], inputA());
        EXPECT_TRUE(reader.buffer.empty());
    }
    {
        TermFrameReader reader;
        auto frames = reader.feed(one + two + three);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[1], TermFrame::output("b", "yo"));
        EXPECT_EQ(frames[2], TermFrame::control(opMessage("z")));
    }
    {
        TermFrameReader reader;
        // One whole frame comes out, and the two bytes of the next frame's header stay in the
        // buffer.
        EXPECT_EQ(reader.feed(one + two.substr(0, 2)).size(), 1u);
        EXPECT_EQ(reader.buffer, two.substr(0, 2));
    }
    {
        // An empty control frame is consumed and the stream stays healthy.
        TermFrameReader reader;
        auto frames = reader.feed(fromHex("0000000101") + one);
        EXPECT_EQ(frames.size(), 1u);
        EXPECT_FALSE(reader.failed);
    }
}

TEST(TermFrameReader, LengthLimits) {
    {
        TermFrameReader reader;
        // A length of exactly 8 MiB is allowed, so the reader keeps the 4 header bytes and waits.
        EXPECT_TRUE(reader.feed(header(8u << 20)).empty());
        EXPECT_FALSE(reader.failed);
        EXPECT_EQ(reader.buffer.size(), 4u);
    }
    {
        TermFrameReader reader;
        // One byte over 8 MiB fails the reader and clears its buffer.
        auto frames = reader.feed(inputA().encoded() + header((8u << 20) + 1));
        EXPECT_TRUE(reader.failed);
        EXPECT_EQ(frames.size(), 1u) << "frames before the bad length still come out";
        EXPECT_TRUE(reader.buffer.empty());
    }
    {
        TermFrameReader reader;
        // A zero length also fails the reader.
        reader.feed(header(0));
        EXPECT_TRUE(reader.failed);
    }
}

// A peer that announces the largest frame and sends it a byte at a time costs one frame of
// memory, not a doubling buffer.
TEST(TermFrameReader, AnnouncedLargeFrameHoldsAtMostOneFrame) {
    TermFrameReader reader;
    std::string start = header(8u << 20) + "\x02\x01s";
    reader.feed(start);
    for (int i = 0; i < 1000; ++i)
        reader.feed("x");
    EXPECT_LE(reader.buffer.capacity(), (8u << 20) + 64);
    // 7 bytes of header, type, name length and name, plus 1000 data bytes, are held while the
    // reader waits.
    EXPECT_EQ(reader.buffer.size(), start.size() + 1000);
}

TEST(TermPaths, SocketAndVersion) {
    ulmar::test::TempFolder home;
    ulmar::test::ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
    // The socket path is built under XDG_DATA_HOME.
    EXPECT_EQ(TermPaths::socketPath(), (home.path() / "data/UlmarBrenn/term.sock").string());
    auto version = TermPaths::appVersion();
    // appVersion ends with a parenthesized part.
    EXPECT_NE(version.find(" ("), std::string::npos);
    EXPECT_EQ(version.back(), ')');
    EXPECT_EQ(TermPaths::version, 1);
}

} // namespace term_frame_tests
