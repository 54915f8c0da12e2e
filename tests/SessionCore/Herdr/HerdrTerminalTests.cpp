/*
 * Checks HerdrTerminal's JSON coding through wireCoder, the state texts and ranks it derives from
 * its state and kind words, the display name and workspace it splits from the address, shell
 * detection, sort order, the walk up a process tree in owning, and reading an address out of a
 * companion command. Two helpers keep the cases short: one builds a terminal that always decodes,
 * the other reduces a sorted list to its addresses. Most tests are tables of cases run in a loop,
 * each streaming a label into failures so a broken row names itself.
 */
#include "SessionCore/Herdr/HerdrTerminal.h"

#include "RemoteCore/Channel/WireCoder.h"

#include <gtest/gtest.h>

#include <map>

using namespace ulmar;

namespace {

// Sets address and agent, the two keys the decoder requires, so every case starts from a value
// that can be encoded and decoded; agent is fixed so that only address and state vary.
HerdrTerminal terminal(std::string address, std::optional<std::string> state = std::nullopt) {
    HerdrTerminal t;
    t.address = std::move(address);
    t.agent = "claude";
    t.state = std::move(state);
    return t;
}

// Keeps input order, so order tests compare plain string lists instead of whole terminals.
std::vector<std::string> addresses(const std::vector<HerdrTerminal>& terminals) {
    std::vector<std::string> result;
    for (const auto& t : terminals)
        result.push_back(t.address);
    return result;
}

} // namespace

// Coding -------------------------------------------------------------------------------------

TEST(HerdrTerminalCoding, WritesPresentFieldsUnderTheirNamesWithLinkDates) {
    HerdrTerminal t = terminal("ws/t1", "blocked");
    t.kind = "question";
    // since is written as a UTC text with whole seconds, not as a number, as the expected JSON
    // below shows.
    t.since = Date::fromSeconds1970(1738315800);
    t.brenn = false;
    t.pid = 640;
    t.cols = 120;
    auto text = wireCoder.encode(t);
    ASSERT_TRUE(text);
    auto json = json::parse(*text);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, json::Json::parse(R"({"address":"ws/t1","agent":"claude","state":"blocked",
        "kind":"question","since":"2025-01-31T09:30:00Z","brenn":false,"pid":640,"cols":120})"));
    // Decoding the encoded text must give back an equal value, so every field set above survives
    // the round trip.
    EXPECT_EQ(wireCoder.decode<HerdrTerminal>(*text), t);
}

// A null value counts as absent and unknown keys such as "extra" are ignored.
TEST(HerdrTerminalCoding, OptionalKeysMayBeMissingOrNull) {
    auto t = wireCoder.decode<HerdrTerminal>(
        R"({"address":"a","agent":"zsh","name":null,"pid":null,"extra":[1,2]})");
    ASSERT_TRUE(t);
    HerdrTerminal expected;
    expected.address = "a";
    expected.agent = "zsh";
    EXPECT_EQ(*t, expected);
    // Absent optionals are left out entirely, and the exact text is compared, so the key order of
    // the output matters too.
    EXPECT_EQ(wireCoder.encode(expected), R"({"address":"a","agent":"zsh"})");
}

// Every row must decode to nothing: required keys missing or null, wrong JSON types, integers
// outside their field's range (pid past 32 bits, rows past 64 bits), non-integral or huge numbers,
// since with a fraction or as a number, a top-level array, cut-off text, and 100000 nested
// brackets.
TEST(HerdrTerminalCoding, RefusesWhatTheHostOrPhoneShouldNotSend) {
    const std::map<std::string, std::string> cases = {
        {"no agent", R"({"address":"a"})"},
        {"null agent", R"({"address":"a","agent":null})"},
        {"no address", R"({"agent":"zsh"})"},
        {"address is a number", R"({"address":7,"agent":"zsh"})"},
        {"brenn as a number", R"({"address":"a","agent":"zsh","brenn":1})"},
        {"pid as text", R"({"address":"a","agent":"zsh","pid":"640"})"},
        {"pid beyond 32 bits", R"({"address":"a","agent":"zsh","pid":4294967296})"},
        {"fractional cols", R"({"address":"a","agent":"zsh","cols":3.5})"},
        {"huge rows", R"({"address":"a","agent":"zsh","rows":1e300})"},
        {"rows beyond 64 bits", R"({"address":"a","agent":"zsh","rows":99999999999999999999})"},
        {"since with fraction",
         R"({"address":"a","agent":"zsh","since":"2025-01-31T09:30:00.5Z"})"},
        {"since as a number", R"({"address":"a","agent":"zsh","since":1738315800})"},
        {"state as a list", R"({"address":"a","agent":"zsh","state":["working"]})"},
        {"a list of terminals", R"([{"address":"a","agent":"zsh"}])"},
        {"not JSON", R"({"address":"a","agent":)"},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
    };
    // std::map keeps the rows sorted by name, so failures are reported in that order with the
    // row's name attached.
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(wireCoder.decode<HerdrTerminal>(text)) << name;
}

// Changing rows alone, or since alone, must break equality, so operator== looks at those fields as
// well.
TEST(HerdrTerminalCoding, EqualityComparesEveryField) {
    HerdrTerminal a = terminal("a", "working");
    HerdrTerminal b = a;
    EXPECT_EQ(a, b);
    b.rows = 40;
    EXPECT_NE(a, b);
    b = a;
    b.since = Date::fromSeconds1970(1);
    EXPECT_NE(a, b);
}

// State texts --------------------------------------------------------------------------------

struct StateCase {
    std::optional<std::string> state, kind;
    // Empty when the state word is not one the terminal knows.
    std::optional<HerdrTerminal::StateTexts> texts;
    // Lower ranks sort earlier within a workspace.
    int rank;
};

// Only exact lowercase state words count: "Working" and "sleeping" get no texts and rank 4, like
// idle and an absent state. kind changes the texts only for blocked, and only for permission,
// question and auth; any other kind, "AUTH" included, falls back to "waiting for you". Ranks run
// blocked 0, error 1, working 2, done 3, the rest 4.
TEST(HerdrTerminalState, TextsAndRankFollowTheStateAndKindWords) {
    using T = HerdrTerminal::StateTexts;
    const StateCase cases[] = {
        {"working", std::nullopt, T{"working", "работает", "עובד"}, 2},
        {"working", "permission", T{"working", "работает", "עובד"}, 2},
        {"blocked", "permission", T{"asks for permission", "ждёт разрешения", "מבקש אישור"}, 0},
        {"blocked", "question", T{"asks a question", "задал вопрос", "שואל שאלה"}, 0},
        {"blocked", "auth", T{"asks you to sign in", "просит войти", "מבקש התחברות"}, 0},
        {"blocked", "AUTH", T{"waiting for you", "ждёт вас", "ממתין לך"}, 0},
        {"blocked", "login", T{"waiting for you", "ждёт вас", "ממתין לך"}, 0},
        {"blocked", std::nullopt, T{"waiting for you", "ждёт вас", "ממתין לך"}, 0},
        {"done", std::nullopt, T{"done", "готово", "סיים"}, 3},
        {"idle", std::nullopt, T{"idle", "свободен", "פנוי"}, 4},
        {"error", "auth", T{"error", "ошибка", "שגיאה"}, 1},
        {"Working", std::nullopt, std::nullopt, 4},
        {"sleeping", std::nullopt, std::nullopt, 4},
        {std::nullopt, std::nullopt, std::nullopt, 4},
    };
    for (const auto& c : cases) {
        HerdrTerminal t = terminal("a", c.state);
        t.kind = c.kind;
        std::string label = c.state.value_or("(none)") + "/" + c.kind.value_or("(none)");
        EXPECT_EQ(t.stateTexts(), c.texts) << label;
        EXPECT_EQ(t.stateRank(), c.rank) << label;
        // isBlocked depends on the state word alone, whatever the kind.
        EXPECT_EQ(t.isBlocked(), c.state == "blocked") << label;
    }
}

// stateText joins the state text and the message with " · ". The message is trimmed of whitespace
// including the no-break space U+00A0, and a blank message counts as none. An unknown state with
// no message gives an empty line, and with a message gives the message alone. In Hebrew the
// message is wrapped in U+2068 and U+2069.
TEST(HerdrTerminalState, LineJoinsStateAndTrimmedMessage) {
    struct Case {
        std::optional<std::string> state, kind, msg;
        std::string en, ru, he;
    };
    // Hebrew states start with a Hebrew letter, so they get no mark; a message keeps its own
    // direction inside isolates.
    const Case cases[] = {
        {"blocked", "question", "  Which branch?\n", "asks a question \u00B7 Which branch?",
         "задал вопрос \u00B7 Which branch?", "שואל שאלה \u00B7 \u2068Which branch?\u2069"},
        {"blocked", "question", " \n\t\u00A0", "asks a question", "задал вопрос", "שואל שאלה"},
        {"done", std::nullopt, std::nullopt, "done", "готово", "סיים"},
        {"sleeping", std::nullopt, std::nullopt, "", "", ""},
        {"sleeping", std::nullopt, " compiling ", "compiling", "compiling",
         "\u2068compiling\u2069"},
        {std::nullopt, std::nullopt, "\u05E9", "\u05E9", "\u05E9", "\u2068\u05E9\u2069"},
    };
    for (const auto& c : cases) {
        HerdrTerminal t = terminal("a", c.state);
        t.kind = c.kind;
        t.msg = c.msg;
        // The English expectation is the row's label, so the unknown state without a message shows
        // an empty label.
        EXPECT_EQ(t.stateText(AppLanguage::en), c.en) << c.en;
        EXPECT_EQ(t.stateText(AppLanguage::ru), c.ru) << c.en;
        EXPECT_EQ(t.stateText(AppLanguage::he), c.he) << c.en;
    }
}

// Derived values -----------------------------------------------------------------------------

TEST(HerdrTerminalNames, DisplayNameAndWorkspaceComeFromTheAddress) {
    struct Case {
        std::string address;
        std::optional<std::string> name;
        std::string display;
        std::optional<std::string> workspace;
    };
    // An empty name counts as none, and a given name wins. Otherwise the display is the text after
    // the last slash, with fallbacks when that is empty: "ws/" shows "ws", "//" shows the whole
    // address. workspace is the text before the first slash ("a/b/c" gives "a", "/a" gives ""),
    // and is absent only when there is no slash.
    const Case cases[] = {
        {"ws/term", "", "term", "ws"},
        {"ws/term", std::nullopt, "term", "ws"},
        {"ws/term", "Build", "Build", "ws"},
        {"ws/", "", "ws", "ws"},
        {"//", "", "//", ""},
        {"/a", std::nullopt, "a", ""},
        {"single", std::nullopt, "single", std::nullopt},
        {"", std::nullopt, "", std::nullopt},
        {"a/b/c", std::nullopt, "c", "a"},
    };
    for (const auto& c : cases) {
        HerdrTerminal t = terminal(c.address);
        t.name = c.name;
        EXPECT_EQ(t.displayName(), c.display) << c.address;
        EXPECT_EQ(t.workspace(), c.workspace) << c.address;
    }
}

// isShell trims hyphens at either end of the agent and compares the rest case-sensitively with
// known shell names: "--login--" counts, "Zsh", "zshx" and "z-sh" do not, and a bare "-" or an
// empty agent never does.
TEST(HerdrTerminalNames, ShellsAreKnownShellNamesWithoutAgentState) {
    const std::pair<std::string, bool> agents[] = {
        {"zsh", true}, {"-zsh", true},  {"bash-", true},   {"--login--", true},
        {"nu", true},  {"Zsh", false},  {"claude", false}, {"-", false},
        {"", false},   {"zshx", false}, {"z-sh", false},
    };
    for (const auto& [agent, shell] : agents) {
        HerdrTerminal t = terminal("a");
        t.agent = agent;
        EXPECT_EQ(t.isShell(), shell) << agent;
    }
    // Any state, even idle, means the terminal is not taken for a shell.
    HerdrTerminal busy = terminal("a", "idle");
    busy.agent = "zsh";
    EXPECT_FALSE(busy.isShell());
}

// Order --------------------------------------------------------------------------------------

TEST(HerdrTerminalOrder, SortsByWorkspaceThenStateThenNumericAddress) {
    // ordered sorts by workspace first, so a terminal with no workspace leads even against a
    // blocked one elsewhere. An empty workspace comes next, and names compare by Unicode scalar,
    // so "B" precedes "a" and Cyrillic U+044F precedes Hebrew U+05D0. Then come stateRank and the
    // address, with digit runs compared by value: t2 precedes t10, and a 24-digit run still
    // compares correctly against t99.
    struct Case {
        const char* name;
        std::vector<HerdrTerminal> input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"numbers by value",
         {terminal("t10", "working"), terminal("t2", "working")},
         {"t2", "t10"}},
        {"no workspace first", {terminal("w/x", "blocked"), terminal("z", "done")}, {"z", "w/x"}},
        {"workspace before state",
         {terminal("b/y", "blocked"), terminal("a/x", "done")},
         {"a/x", "b/y"}},
        {"states within a workspace",
         {terminal("w/a"), terminal("w/b", "done"), terminal("w/c", "working"),
          terminal("w/d", "error"), terminal("w/e", "blocked"), terminal("w/f", "idle")},
         {"w/e", "w/d", "w/c", "w/b", "w/a", "w/f"}},
        {"case-sensitive workspaces", {terminal("a/x"), terminal("B/x")}, {"B/x", "a/x"}},
        {"scalar order of workspaces",
         {terminal("\u05D0/x"), terminal("\u044F/x")},
         {"\u044F/x", "\u05D0/x"}},
        {"empty workspace first", {terminal("a/x"), terminal("/x")}, {"/x", "a/x"}},
        {"long numbers",
         {terminal("t100000000000000000000001"), terminal("t99")},
         {"t99", "t100000000000000000000001"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addresses(HerdrTerminal::ordered(c.input)), c.expected) << c.name;
}

// "w/t01" and "w/t1" tie because their digit runs are both 1, and names take no part in the order,
// so precedes is false both ways. ordered must be stable and keep the three in input order.
TEST(HerdrTerminalOrder, EqualTerminalsKeepTheirInputOrder) {
    HerdrTerminal first = terminal("w/t01", "working");
    first.name = "first";
    HerdrTerminal second = terminal("w/t1", "working");
    HerdrTerminal third = terminal("w/t01", "working");
    third.name = "third";
    EXPECT_FALSE(HerdrTerminal::precedes(first, third));
    EXPECT_FALSE(HerdrTerminal::precedes(third, first));
    auto sorted = HerdrTerminal::ordered({first, second, third});
    EXPECT_EQ(sorted, (std::vector<HerdrTerminal>{first, second, third}));
}

// Owning terminal ----------------------------------------------------------------------------

TEST(HerdrTerminalOwning, WalksUpTheProcessTree) {
    // owning walks from the given pid through parent until a pid equals some terminal's pid. A
    // terminal without a pid never matches, and among terminals sharing a pid the first in the
    // list wins: shell, not duplicate.
    HerdrTerminal shell = terminal("w/a");
    shell.pid = 640;
    HerdrTerminal duplicate = terminal("w/b");
    duplicate.pid = 640;
    HerdrTerminal nopid = terminal("w/c");
    std::vector<HerdrTerminal> terminals = {nopid, shell, duplicate};

    // 812 reaches 640 in one step, 900 and 901 point at each other, and 77 has no entry.
    std::map<std::int32_t, std::int32_t> parents = {{812, 640}, {640, 1}, {900, 901}, {901, 900}};
    int lookups = 0;
    auto parent = [&](std::int32_t pid) -> std::optional<std::int32_t> {
        ++lookups;
        auto it = parents.find(pid);
        if (it == parents.end()) return std::nullopt;
        return it->second;
    };

    EXPECT_EQ(HerdrTerminal::owning(812, terminals, parent), shell);
    // A pid that is itself a terminal's pid matches before any parent is asked for.
    EXPECT_EQ(HerdrTerminal::owning(640, terminals, parent), shell);
    EXPECT_FALSE(HerdrTerminal::owning(900, terminals, parent)); // a loop ends the walk
    EXPECT_FALSE(HerdrTerminal::owning(77, terminals, parent));  // no parent known
    // The counter is reset so that it covers only pids 1, 0 and negative ones, which must end the
    // walk without a single parent lookup.
    lookups = 0;
    EXPECT_FALSE(HerdrTerminal::owning(1, terminals, parent));
    EXPECT_FALSE(HerdrTerminal::owning(0, terminals, parent));
    EXPECT_FALSE(HerdrTerminal::owning(-5, terminals, parent));
    EXPECT_EQ(lookups, 0);
}

// Address in a companion command -------------------------------------------------------------

TEST(HerdrTerminalCommand, ReadsOnlyWellFormedAddresses) {
    // Only the exact prefix "herdr " followed by one address is read. The address has one or two
    // non-empty parts joined by a single slash, made of letters of any script (combining marks
    // included), digits, '-', '.' and '_'. There is no length limit, and a leading '-' is accepted
    // here. Spaces, extra slashes, control characters, emoji and the byte 0xFF, which is never
    // valid UTF-8, give nothing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"herdr ws/t-1", "ws/t-1"},
        {"herdr single", "single"},
        {"herdr -a/.b_", "-a/.b_"},
        {"herdr \u05E2\u05D1\u05D5\u05D3\u05D4/\u0442\u0435\u0440\u043C1",
         "\u05E2\u05D1\u05D5\u05D3\u05D4/\u0442\u0435\u0440\u043C1"},
        {"herdr e\u0301/x", "e\u0301/x"},
        {"herdr " + std::string(5000, 'a'), std::string(5000, 'a')},
        {"herdr ", std::nullopt},
        {"herdr", std::nullopt},
        {"Herdr ws", std::nullopt},
        {"herdr  ws", std::nullopt},
        {"herdr a/b/c", std::nullopt},
        {"herdr a//b", std::nullopt},
        {"herdr /a", std::nullopt},
        {"herdr a/", std::nullopt},
        {"herdr a b", std::nullopt},
        {"herdr a;b", std::nullopt},
        {"herdr a\nb", std::nullopt},
        {std::string("herdr a\0b", 9), std::nullopt},
        {"herdr a\U0001F600", std::nullopt},
        {std::string("herdr a\xff", 8), std::nullopt},
    };
    for (const auto& [command, address] : cases)
        EXPECT_EQ(HerdrTerminal::addressInCommand(command), address) << command;
}
