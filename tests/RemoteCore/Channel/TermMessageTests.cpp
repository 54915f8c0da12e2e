/*
 * Tests TermMessage's JSON coding through wireCoder: absent fields are not written, every field
 * survives a round trip, malformed messages are refused, and null values and unknown keys are
 * tolerated. withBody carries a record as JSON text in data, and body reads it back, returning
 * nothing when data is absent, unreadable, of the wrong shape or nested too deep. parsed turns
 * encoder output into JSON and records a test failure instead of throwing when the text is missing
 * or does not parse.
 */
#include "RemoteCore/Channel/TermMessage.h"
#include "RemoteCore/Messages/RemoteOp.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace ulmar;

namespace {

// On failure this returns an empty Json, so the comparisons that follow fail rather than crash.
json::Json parsed(const std::optional<std::string>& text) {
    EXPECT_TRUE(text);
    auto json = json::parse(text.value_or(""));
    EXPECT_TRUE(json);
    return json.value_or(json::Json());
}

// A one-field record whose value can be set to infinity, which cannot be written as JSON.
struct Reading {
    double value = 0;
    ULMAR_RECORD(Reading, value)
};

TermSessionInfo sessionInfo() {
    TermSessionInfo info;
    info.id = "s1";
    info.title = "build";
    info.pid = 4242;
    // created is given in seconds since 1970 and is written on the wire as UTC text with whole
    // seconds.
    info.created = Date::fromSeconds1970(1738315800);
    info.cols = 80;
    info.rows = 24;
    info.clients = 1;
    info.keep = "yes";
    return info;
}

} // namespace

TEST(TermMessage, WritesOnlyPresentFields) {
    TermMessage bare;
    bare.op = "brenn.ai";
    EXPECT_EQ(parsed(wireCoder.encode(bare)), json::Json::parse(R"({"op":"brenn.ai"})"));

    TermMessage failed = TermMessage::failure("no such herdr terminal");
    EXPECT_EQ(parsed(wireCoder.encode(failed)),
              json::Json::parse(R"({"op":"error","error":"no such herdr terminal"})"));
}

TEST(TermMessage, EveryFieldSurvivesTheWire) {
    TermMessage full;
    full.op = "attach";
    full.session = "s1";
    full.cols = 120;
    full.rows = 40;
    full.cwd = "/home/u/p";
    full.command = "claude";
    full.title = "Build";
    full.client = "phone";
    full.version = 1;
    full.sessions = std::vector<TermSessionInfo>{sessionInfo()};
    full.exitCode = -1;
    full.error = "x";
    full.data = "{}";
    full.keep = true;
    auto text = wireCoder.encode(full);
    ASSERT_TRUE(text);
    auto json = parsed(text);
    EXPECT_EQ(json["sessions"][0]["created"], "2025-01-31T09:30:00Z");
    EXPECT_EQ(json["keep"], true);
    EXPECT_EQ(json["sessions"][0]["keep"], "yes");
    // The decoded message compares equal to the original, so no field is lost or changed.
    EXPECT_EQ(wireCoder.decode<TermMessage>(*text), full);
}

TEST(TermMessage, RefusesMalformedMessages) {
    // op must be a string; keep must be a boolean; exitCode must fit in 32 bits; counts must be
    // whole numbers; data and sessions must have the right types; a session's created time must
    // have whole seconds and its pid is required.
    const std::map<std::string, std::string> cases = {
        {"no op", R"({"session":"s"})"},
        {"null op", R"({"op":null})"},
        {"op as a number", R"({"op":1})"},
        {"keep as text", R"({"op":"a","keep":"yes"})"},
        {"exit code beyond 32 bits", R"({"op":"a","exitCode":2147483648})"},
        {"fractional cols", R"({"op":"a","cols":80.5})"},
        {"huge version", R"({"op":"a","version":1e40})"},
        {"data as an object", R"({"op":"a","data":{"x":1}})"},
        {"sessions as an object", R"({"op":"a","sessions":{}})"},
        {"session created with fraction",
         R"({"op":"a","sessions":[{"id":"s","title":"t","pid":1,"cols":1,"rows":1,"clients":0,
            "created":"2025-01-31T09:30:00.250Z"}]})"},
        {"session without pid",
         R"({"op":"a","sessions":[{"id":"s","title":"t","cols":1,"rows":1,"clients":0,
            "created":"2025-01-31T09:30:00Z"}]})"},
        {"empty text", ""},
        {"a list", "[]"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(wireCoder.decode<TermMessage>(text)) << name;

    // null for an optional field reads as absent, and unknown keys are ignored.
    auto lenient = wireCoder.decode<TermMessage>(R"({"op":"a","session":null,"unknown":[1]})");
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->op, "a");
    EXPECT_FALSE(lenient->session);
}

TEST(TermMessage, CarriesARecordAsJsonTextInData) {
    TermMessage message = TermMessage::withBody(std::string(RemoteOp::status), "s9", sessionInfo());
    EXPECT_EQ(message.op, "brenn.status");
    EXPECT_EQ(message.session, "s9");
    ASSERT_TRUE(message.data);
    EXPECT_EQ(parsed(message.data)["created"], "2025-01-31T09:30:00Z");
    EXPECT_EQ(message.body<TermSessionInfo>(), sessionInfo());

    // Only op, session and data are set.
    TermMessage expected;
    expected.op = message.op;
    expected.session = message.session;
    expected.data = message.data;
    // withBody sets op, session and data, and leaves every other field at its default.
    EXPECT_EQ(message, expected);

    // A list body is a JSON array of the records.
    auto list = TermMessage::withBody("brenn.list", std::nullopt,
                                      std::vector<TermSessionInfo>{sessionInfo(), sessionInfo()});
    // A vector body is written as a JSON array, and body reads it back as the same vector.
    EXPECT_TRUE(parsed(list.data).is_array());
    EXPECT_EQ(list.body<std::vector<TermSessionInfo>>()->size(), 2u);
}

TEST(TermMessage, UnreadableBodyIsAbsent) {
    TermMessage message;
    message.op = "brenn.status";
    EXPECT_FALSE(message.body<TermSessionInfo>()); // no data
    message.data = "not json";
    // body returns nothing when data is absent, is not JSON, lacks the record's fields or has text
    // that is not UTF-8.
    EXPECT_FALSE(message.body<TermSessionInfo>());
    message.data = R"({"op":"other kind"})";
    EXPECT_FALSE(message.body<TermSessionInfo>());
    message.data = std::string("{\"id\":\"\xff\"}");
    EXPECT_FALSE(message.body<TermSessionInfo>());
}

TEST(TermMessage, APeersBodyNestedPastTheWireDepthIsRefused) {
    auto message = TermMessage::withBody("brenn.status", std::nullopt, sessionInfo());
    auto nested = [&](std::size_t depth) {
        json::Json document = parsed(message.data);
        document["ignored"] =
            json::parse(std::string(depth, '[') + std::string(depth, ']')).value();
        TermMessage copy = message;
        copy.data = json::write(document);
        return copy;
    };
    // Nesting is limited even inside a key the record ignores: one level under wireDepth is
    // accepted and wireDepth is refused.
    EXPECT_TRUE(nested(wireDepth - 1).body<TermSessionInfo>());
    EXPECT_FALSE(nested(wireDepth).body<TermSessionInfo>());
}

TEST(TermMessage, BodyThatCannotBeEncodedLeavesDataAbsent) {
    auto message = TermMessage::withBody("brenn.metrics", std::nullopt,
                                         Reading{std::numeric_limits<double>::infinity()});
    EXPECT_EQ(message.op, "brenn.metrics");
    // Encoding the body fails, so data stays absent while op is still set.
    EXPECT_FALSE(message.data);
}

TEST(TermMessage, UnknownOperationAnswer) {
    // unknownOp answers with op "error" and the text "unknown op " followed by the operation name.
    auto answer = TermMessage::unknownOp(RemoteOp::herdrNew);
    TermMessage expected;
    expected.op = "error";
    expected.error = "unknown op brenn.herdr.new";
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(TermMessage::unknownOp("brenn.status").error, "unknown op brenn.status");
}
