/*
 * Checks the JSON wire form of the herdr messages. TermMessage::withBody encodes a typed body into
 * the message's data text under an op, and body<T>() decodes that text back, giving an empty
 * result when a field is missing or of the wrong type. Each test compares the encoded data with
 * expected JSON and decodes it again to get an equal value. The last test feeds malformed bodies
 * that must all be refused.
 */
#include "RemoteCore/Channel/TermMessage.h"
#include "RemoteCore/Messages/RemoteOp.h"
#include "SessionCore/Herdr/HerdrAgent.h"
#include "SessionCore/Herdr/HerdrRequests.h"
#include "SessionCore/Herdr/HerdrTerminal.h"

#include <gtest/gtest.h>

#include <map>

using namespace ulmar;

namespace {

// Parses a message's data as JSON. A message without data fails the expectation, and the default
// Json returned then makes the caller's comparison fail instead of crashing.
json::Json dataOf(const TermMessage& message) {
    EXPECT_TRUE(message.data);
    return json::parse(message.data.value_or("")).value_or(json::Json());
}

// Builds a message as it would arrive, with raw data text, so decoding can be tried on JSON the
// encoder would never write.
TermMessage request(std::string_view op, std::string data) {
    TermMessage message;
    message.op = op;
    message.data = std::move(data);
    return message;
}

} // namespace

TEST(HerdrWire, TerminalsTravelAsAListUnderBrennHerdr) {
    HerdrTerminal working;
    working.address = "w/t1";
    working.agent = "claude";
    working.state = "working";
    working.since = Date::fromSeconds1970(1738315800);
    working.brenn = true;
    HerdrTerminal shell;
    shell.address = "zsh1";
    // shell leaves state, since and brenn unset; the expected JSON shows such fields left out
    // entirely, not written as null.
    shell.agent = "-zsh";

    auto answer = TermMessage::withBody(std::string(RemoteOp::herdr), std::nullopt,
                                        std::vector<HerdrTerminal>{working, shell});
    EXPECT_EQ(answer.op, "brenn.herdr");
    EXPECT_EQ(dataOf(answer), json::Json::parse(R"([
        {"address":"w/t1","agent":"claude","state":"working","since":"2025-01-31T09:30:00Z",
         "brenn":true},
        {"address":"zsh1","agent":"-zsh"}])"));
    // Decoding the encoded data must give an equal vector, so every field that is written is also
    // read back.
    EXPECT_EQ(answer.body<std::vector<HerdrTerminal>>(),
              (std::vector<HerdrTerminal>{working, shell}));

    // One bad terminal makes the whole list unreadable.
    auto broken = request(RemoteOp::herdr, R"([{"address":"a","agent":"zsh"},{"address":"b"}])");
    EXPECT_FALSE(broken.body<std::vector<HerdrTerminal>>());
}

TEST(HerdrWire, AgentListUsesTheTemplateKey) {
    // The first agent has no detail, so its JSON has no detail key, while a false template is
    // still written.
    HerdrAgentList list{true, {{"claude", std::nullopt, false}, {"claude-fast", "Quick", true}}};
    auto answer = TermMessage::withBody(std::string(RemoteOp::herdrAgents), std::nullopt, list);
    EXPECT_EQ(dataOf(answer), json::Json::parse(R"({"hc":true,"agents":[
        {"name":"claude","template":false},
        {"name":"claude-fast","detail":"Quick","template":true}]})"));
    EXPECT_EQ(answer.body<HerdrAgentList>(), list);
}

TEST(HerdrWire, CreationAndOpenRequestsRoundTrip) {
    // With no agent, the encoded object carries only cols and rows, and decoding leaves agent
    // empty.
    HerdrNew plain{std::nullopt, 100, 30};
    auto asked = TermMessage::withBody(std::string(RemoteOp::herdrNew), std::nullopt, plain);
    EXPECT_EQ(dataOf(asked), json::Json::parse(R"({"cols":100,"rows":30})"));
    auto read = asked.body<HerdrNew>();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->agent);
    EXPECT_EQ(read->cols, 100);
    EXPECT_EQ(read->rows, 30);

    HerdrOpen open{"w/t1", true, 80, 24};
    auto opened = TermMessage::withBody(std::string(RemoteOp::herdrOpen), std::nullopt, open);
    EXPECT_EQ(dataOf(opened),
              json::Json::parse(R"({"address":"w/t1","observe":true,"cols":80,"rows":24})"));
    auto back = opened.body<HerdrOpen>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, "w/t1");
    EXPECT_TRUE(back->observe);
}

// 1e400 overflows a double, and 18446744073709551616 is 2^64, one past the largest unsigned 64-bit
// value; both must be refused instead of wrapping or clamping.
TEST(HerdrWire, MalformedBodiesFromThePhoneAreRefused) {
    const std::map<std::string, std::string> newRequests = {
        {"no cols", R"({"rows":30})"},
        {"cols as text", R"({"cols":"100","rows":30})"},
        {"huge rows", R"({"cols":100,"rows":1e400})"},
        {"agent as a number", R"({"agent":5,"cols":100,"rows":30})"},
        {"not an object", R"("claude")"},
    };
    // The case name is streamed into each expectation, so a failure reports which body was
    // accepted.
    for (const auto& [name, data] : newRequests)
        EXPECT_FALSE(request(RemoteOp::herdrNew, data).body<HerdrNew>()) << name;

    const std::map<std::string, std::string> openRequests = {
        {"no observe", R"({"address":"a","cols":1,"rows":1})"},
        {"observe as a number", R"({"address":"a","observe":1,"cols":1,"rows":1})"},
        {"null address", R"({"address":null,"observe":false,"cols":1,"rows":1})"},
        {"rows beyond 64 bits",
         R"({"address":"a","observe":false,"cols":1,"rows":18446744073709551616})"},
    };
    for (const auto& [name, data] : openRequests)
        EXPECT_FALSE(request(RemoteOp::herdrOpen, data).body<HerdrOpen>()) << name;

    // hc and each agent's template are required booleans, and agents must be an array.
    const std::map<std::string, std::string> agentLists = {
        {"no hc", R"({"agents":[]})"},
        {"agent without template", R"({"hc":true,"agents":[{"name":"claude"}]})"},
        {"template as text", R"({"hc":true,"agents":[{"name":"c","template":"true"}]})"},
        {"agents as an object", R"({"hc":true,"agents":{}})"},
    };
    for (const auto& [name, data] : agentLists)
        EXPECT_FALSE(request(RemoteOp::herdrAgents, data).body<HerdrAgentList>()) << name;
}
