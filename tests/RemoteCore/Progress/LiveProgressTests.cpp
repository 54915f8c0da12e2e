/*
 * Tests LiveProgress: how its states rank, which item becomes the lead, the others counts and
 * signature built around that lead, and JSON coding through BrennStore::coder. Table cases run in
 * loops that print each case's name or JSON on failure.
 */
#include "RemoteCore/Progress/LiveProgress.h"

#include "BrennCore/Store/BrennStore.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace ulmar;
using State = LiveProgress::State;

namespace {

// Step, steps and text are absent and kind is fixed, so each case differs only in id, title, state
// and since.
LiveProgress::Item item(std::string id, std::string title, State state, double since) {
    return {std::move(id), std::move(title), state,       std::nullopt,
            std::nullopt,  std::nullopt,     Date{since}, "claude"};
}

} // namespace

TEST(LiveProgress, StatesOrderByRank) {
    std::vector<State> states{State::done, State::working, State::waiting};
    // Sorting follows the enum order, which ranks waiting first and done last.
    std::sort(states.begin(), states.end());
    EXPECT_EQ(states, (std::vector<State>{State::waiting, State::working, State::done}));
    EXPECT_TRUE(State::waiting < State::working && State::working <= State::done &&
                State::done > State::waiting);
    EXPECT_EQ(enumFromText<State>("waiting"), State::waiting);
    // Text matching is case-sensitive, so a capitalised name yields no state.
    EXPECT_FALSE(enumFromText<State>("Waiting"));
}

// Lead rule traced by the cases: titled items only; lower state rank first; then the later since;
// on a full tie the item earlier in the list.
TEST(LiveProgress, LeadChoice) {
    struct Case {
        const char* name;
        std::vector<LiveProgress::Item> items;
        std::optional<std::string> lead;
    } cases[] = {
        {"empty feed", {}, std::nullopt},
        {"untitled items never lead", {item("a", "", State::waiting, 1)}, std::nullopt},
        {"later since wins among equal states",
         {item("a", "A", State::working, 1), item("b", "B", State::working, 2)},
         "b"},
        {"equal since keeps the earlier",
         {item("a", "A", State::working, 5), item("b", "B", State::working, 5)},
         "a"},
        {"waiting beats a later working",
         {item("a", "A", State::working, 9), item("b", "B", State::waiting, 1)},
         "b"},
        {"working beats done",
         {item("a", "A", State::done, 9), item("b", "B", State::working, 1)},
         "b"},
        {"untitled waiting is passed over",
         {item("a", "", State::waiting, 9), item("b", "B", State::done, 1)},
         "b"},
    };
    for (const auto& c : cases) {
        LiveProgress feed{"Mac", c.items, std::nullopt};
        auto lead = feed.lead();
        // Maps the chosen item to its id so an absent lead compares equal to nullopt.
        EXPECT_EQ(lead ? std::optional(lead->id) : std::nullopt, c.lead) << c.name;
    }
}

TEST(LiveProgress, OthersCountsAndSignature) {
    LiveProgress feed{"Mac",
                      {item("lead", "Lead", State::waiting, 1), item("lead", "", State::working, 1),
                       item("w2", "W2", State::working, 1), item("q", "Q", State::waiting, 1),
                       item("d", "D", State::done, 1)},
                      std::nullopt};
    feed.items[0].step = 2;
    feed.items[0].steps = 5;
    feed.items[0].text = "";
    // The untitled item sharing the lead's id is an other; done others are not counted.
    EXPECT_EQ(feed.othersCounts(), std::make_pair(std::int64_t{2}, std::int64_t{1}));
    // Fields are id, state, step, steps, text, title, the two others counts, then the three Extra
    // members. The empty text leaves an empty field, and missing Extra members print as "-".
    EXPECT_EQ(feed.signature(), "lead|waiting|2|5||Lead|2|1|-|-|-");

    feed.extra = LiveProgress::Extra{"Claude", std::nullopt, std::nullopt};
    // A first member alone still counts as empty; only setting the two optional members makes
    // isEmpty false.
    EXPECT_TRUE(feed.extra->isEmpty());
    EXPECT_EQ(feed.signature(), "lead|waiting|2|5||Lead|2|1|Claude|-|-");
    feed.extra->quotaLeft = 40;
    feed.extra->queue = 3;
    EXPECT_FALSE(feed.extra->isEmpty());
    EXPECT_EQ(feed.signature(), "lead|waiting|2|5||Lead|2|1|Claude|40|3");

    LiveProgress untitled{
        "Mac", {item("a", "", State::working, 1), item("b", "", State::waiting, 1)}, std::nullopt};
    // With no titled item there is no lead, so every lead field prints "-" while both untitled
    // items are still counted.
    EXPECT_EQ(untitled.signature(), "-|-|-|-|-|-|1|1|-|-|-");

    LiveProgress empty{"Mac", {}, std::nullopt};
    EXPECT_EQ(empty.othersCounts(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_FALSE(empty.anyWaiting());
    EXPECT_FALSE(empty.anyUnfinished());
    EXPECT_TRUE(feed.anyWaiting());
    LiveProgress finished{"Mac", {item("d", "D", State::done, 1)}, std::nullopt};
    // A feed holding only done items has nothing unfinished.
    EXPECT_FALSE(finished.anyUnfinished());
}

TEST(LiveProgress, Coding) {
    LiveProgress feed{
        "Mac", {item("s1", "Fix / tests", State::working, 1797400000)}, LiveProgress::Extra{}};
    auto text = BrennStore::coder.encode(feed);
    ASSERT_TRUE(text);
    // Keys come out in alphabetical order, "/" is escaped, absent optionals are left out and an
    // empty Extra encodes as {}.
    EXPECT_EQ(*text,
              R"({"extra":{},"items":[{"id":"s1","kind":"claude","since":"2026-12-16T05:46:40Z",)"
              R"("state":"working","title":"Fix \/ tests"}],"mac":"Mac"})");
    // Decoding the encoded text must give back an equal feed.
    EXPECT_EQ(BrennStore::coder.decode<LiveProgress>(*text), feed);

    struct Case {
        const char* json;
        bool decodes;
    } items[] = {
        {R"({"id":"a","title":"","state":"done","since":"2026-12-16T05:46:40Z","kind":"herdr"})",
         true},
        {R"({"id":"a","title":"","state":"done","since":"2026-12-16T05:46:40Z"})", false},
        {R"({"id":"a","title":"","state":"asking","since":"2026-12-16T05:46:40Z","kind":"herdr"})",
         false},
        {R"({"id":"a","title":"","state":"done","since":"2026-12-16T05:46:40Z","kind":"x","step":1.5})",
         false},
    };
    // kind is required, an unknown state name fails, and a fractional step is rejected rather than
    // truncated.
    for (const auto& c : items)
        EXPECT_EQ(BrennStore::coder.decode<LiveProgress::Item>(c.json).has_value(), c.decodes)
            << c.json;
}
