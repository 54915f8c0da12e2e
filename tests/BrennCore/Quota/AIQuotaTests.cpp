/*
 * Checks the quota model through its public results. Constructing a window clamps its percent to
 * 0–100 and gives it an id made of kind and scope. A provider maps its id to a display name, and
 * mainWindows, state and tightestWindow pick and judge windows against a read time and a current
 * time. The last test runs BrennStore::coder over JSON texts to fix which shapes decode and what
 * the encoder writes. The helpers at and readProvider build dates and providers for the cases.
 */
#include "BrennCore/Quota/AIQuota.h"

#include "BrennCore/Store/BrennStore.h"

#include <gtest/gtest.h>

using namespace ulmar;
using Kind = AIQuota::Window::Kind;
using Window = AIQuota::Window;
using Provider = AIQuota::Provider;
using State = AIQuota::WindowState;

namespace {

// The parse result is dereferenced unchecked, so every literal passed here must be a valid ISO
// 8601 timestamp.
Date at(const char* iso) {
    return *parseIso8601(iso);
}

// The third and fifth Provider fields both get readAt and the fourth, the error, stays empty. The
// decoding test below shows the fifth field is written out as triedAt.
Provider readProvider(std::vector<Window> windows, std::optional<Date> readAt) {
    return Provider{"claude", std::move(windows), readAt, std::nullopt, readAt};
}

} // namespace

TEST(AIQuota, WindowsClampAndName) {
    // Clamping happens at construction: -5 becomes 0 and 250 becomes 100. An absent scope leaves
    // nothing after the bar in the id.
    EXPECT_EQ(Window(Kind::fiveHour, std::nullopt, -5, std::nullopt).remaining, 0);
    EXPECT_EQ(Window(Kind::fiveHour, std::nullopt, 250, std::nullopt).remaining, 100);
    EXPECT_EQ(Window(Kind::week, "large models", 10, std::nullopt).id(), "week|large models");
    EXPECT_EQ(Window(Kind::fiveHour, std::nullopt, 10, std::nullopt).id(), "fiveHour|");

    // Names are looked up case-sensitively, and an unmatched id falls back to itself. "Claude" and
    // "gemini" come back unchanged, while only "agy" maps to Gemini.
    const std::pair<const char*, const char*> names[] = {{"claude", "Claude"}, {"codex", "Codex"},
                                                         {"agy", "Gemini"},    {"Claude", "Claude"},
                                                         {"gemini", "gemini"}, {"", ""}};
    for (const auto& [id, name] : names)
        EXPECT_EQ((Provider{id, {}, {}, {}, {}}.name()), name) << id;
    // Exactly three provider ids, in this order.
    EXPECT_EQ(AIQuota::providerIDs(), (std::vector<std::string>{"claude", "codex", "agy"}));
}

TEST(AIQuota, MainWindowsAndProviderLookup) {
    Window scopedWeek(Kind::week, "Opus", 10, std::nullopt);
    Window week(Kind::week, std::nullopt, 20, std::nullopt);
    Window fiveHour(Kind::fiveHour, std::nullopt, 30, std::nullopt);
    Window scopedFive(Kind::fiveHour, "Opus", 40, std::nullopt);
    // When any unscoped window exists, scoped ones are left out and five-hour sorts before week
    // whatever the input order. With only scoped windows, those are returned in the same kind
    // order.
    EXPECT_EQ(readProvider({scopedWeek, week, fiveHour}, {}).mainWindows(),
              (std::vector<Window>{fiveHour, week}));
    EXPECT_EQ(readProvider({scopedWeek, scopedFive}, {}).mainWindows(),
              (std::vector<Window>{scopedFive, scopedWeek}));
    Window week2(Kind::week, std::nullopt, 21, std::nullopt);
    // Two unscoped week windows keep their input order behind the five-hour one.
    EXPECT_EQ(readProvider({week, fiveHour, week2}, {}).mainWindows(),
              (std::vector<Window>{fiveHour, week, week2}))
        << "a stable order";

    // With duplicate ids the first match wins, and because the id comparison is case-sensitive,
    // "Codex" finds nothing.
    std::vector<Provider> list{{"codex", {}, {}, "first", {}}, {"codex", {}, {}, "second", {}}};
    EXPECT_EQ(AIQuota::provider("codex", list)->error, "first");
    EXPECT_FALSE(AIQuota::provider("Codex", list));
}

TEST(AIQuota, StateAndTightestWindow) {
    Date readAt = at("2026-03-10T10:00:00Z");
    Window five(Kind::fiveHour, std::nullopt, 3, at("2026-03-10T11:00:00Z"));
    Window week(Kind::week, std::nullopt, 50, at("2026-03-14T00:00:00Z"));
    Provider p = readProvider({week, five}, readAt);

    struct Case {
        const char* now;
        State five;
        std::optional<std::int64_t> tightest;
    };
    // The read is an hour before the five-hour reset. Half an hour later the stored 3 is known and
    // tightest. At the reset and after it, the window needs a refresh, so tightest falls to the
    // week's 50.
    const Case cases[] = {
        {"2026-03-10T10:30:00Z", State::known(3), 3},
        {"2026-03-10T11:00:00Z", State::needsRefresh(), 50},
        {"2026-03-10T12:00:00Z", State::needsRefresh(), 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p.state(five, at(c.now)), c.five) << c.now;
        auto tightest = p.tightestWindow(at(c.now));
        EXPECT_EQ(tightest ? std::optional(tightest->remaining) : std::nullopt, c.tightest)
            << c.now;
    }

    // Read after the reset: the stored percent holds.
    Provider late = readProvider({five}, at("2026-03-10T11:00:00Z"));
    // The reset is not later than this read, so the percent stays known an hour on.
    EXPECT_EQ(late.state(five, at("2026-03-10T12:00:00Z")), State::known(3));

    // Never read: unknown, nothing tightest.
    Provider never = readProvider({week, five}, std::nullopt);
    // With no read time every window is unknown, so no window can be tightest.
    EXPECT_EQ(never.state(five, readAt), State::unknown());
    EXPECT_FALSE(never.tightestWindow(readAt));

    // Equal percents: the five-hour window wins; scoped windows never compete with main ones.
    Window fortyFive(Kind::fiveHour, std::nullopt, 40, std::nullopt);
    Window fortyWeek(Kind::week, std::nullopt, 40, std::nullopt);
    Window scopedLow(Kind::week, "Opus", 1, std::nullopt);
    // scopedLow has only 1 but is excluded. The tie at 40 goes to the five-hour window even though
    // the week comes first in the input.
    auto tightest = readProvider({fortyWeek, scopedLow, fortyFive}, readAt).tightestWindow(readAt);
    ASSERT_TRUE(tightest);
    EXPECT_EQ(*tightest, fortyFive);
    // An empty window list yields no tightest window.
    EXPECT_FALSE(readProvider({}, readAt).tightestWindow(readAt));
}

TEST(AIQuota, FileDecodingRules) {
    const auto& coder = BrennStore::coder;
    // Decoding is strict about kind names, a present windows array, integer percents, whole-second
    // dates and a top-level providers key. It tolerates unknown keys and a null optional.
    const std::pair<const char*, bool> cases[] = {
        {R"({"providers":[{"id":"claude","windows":[]}]})", true},
        {R"({"providers":[{"id":"claude","windows":[{"kind":"week","remaining":250}]}]})", true},
        {R"({"providers":[{"id":"claude","windows":[],"extra":1}],"more":true})", true},
        {R"({"providers":[{"id":"claude","windows":[{"kind":"month","remaining":5}]}]})", false},
        {R"({"providers":[{"id":"claude"}]})", false},
        {R"({"providers":[{"id":"claude","windows":[{"kind":"week","remaining":5.5}]}]})", false},
        {R"({"providers":[{"id":"claude","windows":[],"readAt":"2026-03-10T10:00:00.5Z"}]})",
         false},
        {R"({"providers":[{"id":"claude","windows":[],"error":null}]})", true},
        {R"({})", false},
    };
    for (const auto& [text, decodes] : cases)
        EXPECT_EQ(coder.decode<AIQuota>(text).has_value(), decodes) << text;
    // Stored values are taken as they are: no second clamp.
    auto quota = coder.decode<AIQuota>(cases[1].first);
    // A decoded 250 stays 250, unlike a constructed window, which clamps it.
    EXPECT_EQ(quota->providers[0].windows[0].remaining, 250);

    // Omitted optionals, sorted keys, whole seconds, escaped slash.
    AIQuota written{{Provider{
        "agy",
        {Window(Kind::week, "a/b", 5, Date{at("2026-03-10T10:00:00Z").secondsSince1970 + 0.9})},
        std::nullopt,
        "agy exited 2",
        at("2026-03-10T10:00:00Z")}}};
    // The absent readAt is omitted, keys come out sorted, the 0.9 s fraction is cut to the whole
    // second and the slash in the scope is escaped.
    EXPECT_EQ(
        coder.encode(written),
        R"({"providers":[{"error":"agy exited 2","id":"agy","triedAt":"2026-03-10T10:00:00Z",)"
        R"("windows":[{"kind":"week","remaining":5,"resets":"2026-03-10T10:00:00Z",)"
        R"("scope":"a\/b"}]}]})");
}
