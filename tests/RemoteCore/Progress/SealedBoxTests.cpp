/*
 * Checks that a LiveProgress feed seals into Base64 text no longer than its limit and opens again
 * with the same 32-byte key. To fit, the lead's title and text and the number of other items are
 * cut level by level until the text fits. The helpers build a feed with one long lead, a run of
 * unfinished items and one finished item. The tests then trace the exact size boundary, which
 * items travel as state-only stubs and the nonce, ciphertext and tag layout of a box. They also
 * check that damaged text, another key, another type or a key of another length opens to nothing.
 */
#include "RemoteCore/Progress/SealedBox.h"

#include "Platform/Crypto.h"
#include "Platform/Text.h"
#include "RemoteCore/Progress/LiveProgress.h"

#include <gtest/gtest.h>

using namespace ulmar;
using State = LiveProgress::State;
namespace crypto = platform::crypto;

namespace {

// The key every test seals with; the last test shows that keys of any other length are refused.
const std::string key(32, 'k');

LiveProgress::Item item(std::string id, std::string title, State state) {
    // The date carries a fraction of a second, so a round trip shows it is kept exactly rather
    // than rounded.
    return {std::move(id), std::move(title),    state,   std::nullopt, std::nullopt,
            std::nullopt,  Date{1797400000.25}, "claude"};
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

/// A lead whose title and text repeat `piece`, with `others` unfinished items after it.
LiveProgress feed(std::string_view piece, std::size_t others, std::string mac = "Mac") {
    LiveProgress f{std::move(mac), {}, LiveProgress::Extra{"Claude", 42, 3}};
    // The title repeats the piece 100 times and the text 150 times, so with a 4-byte piece the
    // title alone takes 400 bytes; each case picks a piece size that forces one trim level.
    auto lead = item("lead", repeated(piece, 100), State::waiting);
    lead.step = 2;
    lead.steps = 5;
    lead.text = repeated(piece, 150);
    f.items.push_back(lead);
    // Even i are working and odd i waiting, so the stubs after the lead carry both states.
    for (std::size_t i = 0; i < others; ++i)
        f.items.push_back(
            item("o" + std::to_string(i), "Other", i % 2 ? State::waiting : State::working));
    f.items.push_back(item("finished", "Finished", State::done));
    return f;
}

// Counts characters rather than bytes, because a level's title and text limits are compared in
// characters below.
std::size_t characters(const std::optional<std::string>& text) {
    return text ? text::characterCount(*text) : 0;
}

} // namespace

TEST(SealedBox, AFeedComesBackCutToTheFirstLevelThatFits) {
    struct Case {
        const char* name;
        LiveProgress feed;
        std::size_t level; ///< 1 to 4
    } cases[] = {
        // Titles and texts whose characters take 1, 4, 8 and 18 bytes each.
        {"ascii fits whole", feed("a", 3), 1},
        {"4-byte characters", feed("\U0001D538", 20, std::string(100, 'm')), 2},
        {"8-byte characters", feed("\U0001F44D\U0001F3FD", 20), 3},
        {"18-byte characters", feed("\U0001F468\u200D\U0001F469\u200D\U0001F467", 30), 4},
    };
    for (const auto& c : cases) {
        // trimLevels is indexed from zero, so level 1 in a case is trimLevels[0].
        const auto& level = LiveProgress::trimLevels[c.level - 1];
        auto sealed = c.feed.sealed(key);
        ASSERT_TRUE(sealed) << c.name;
        EXPECT_LE(sealed->size(), LiveProgress::sealedLimit) << c.name;
        auto back = LiveProgress::unsealed(*sealed, key);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->mac, c.feed.mac);
        EXPECT_EQ(back->extra, c.feed.extra);

        const auto& lead = c.feed.items.front();
        std::size_t others = c.feed.items.size() - 2; // less the lead and the finished one
        // The finished item never comes back, and only as many others as the level allows do; with
        // 20 others and a level that keeps fewer, the count is 1 plus that level's number.
        ASSERT_EQ(back->items.size(), 1 + std::min(others, level.others)) << c.name;
        auto got = back->items.front();
        EXPECT_EQ(characters(got.title), std::min<std::size_t>(100, level.title)) << c.name;
        EXPECT_EQ(characters(got.text), std::min<std::size_t>(150, level.text)) << c.name;
        // The title is cut from its end at a character boundary, so what comes back is a prefix of
        // the original.
        EXPECT_TRUE(lead.title.starts_with(got.title));
        // With title and text put back, every other field of the lead must match.
        got.title = lead.title;
        got.text = lead.text;
        EXPECT_EQ(got, lead) << "every other field as it was, the date to the fraction";
        // Items after the lead come back as stubs that keep only their state, with empty texts, no
        // optional fields and a zero date.
        for (std::size_t i = 1; i < back->items.size(); ++i)
            EXPECT_EQ(back->items[i],
                      (LiveProgress::Item{"", "", c.feed.items[i].state, std::nullopt, std::nullopt,
                                          std::nullopt, Date{0}, ""}))
                << c.name << " stub " << i;
    }
    // No level cuts the Mac name, so a 3000-character one stays over the limit even at the
    // tightest level and sealing yields nothing.
    EXPECT_EQ(feed("a", 0, std::string(3000, 'm')).sealed(key), std::nullopt)
        << "no level is short enough";
}

TEST(SealedBox, TheLimitHoldsExactlyAtItsBoundary) {
    // 2072 bytes of JSON seal into 2100 bytes, which Base64 writes in exactly 2800 characters.
    LiveProgress f{"", {item("lead", std::string(80, 't'), State::working)}, std::nullopt};
    // Pads the Mac name by exactly the shortfall so the JSON reaches 2072 bytes; the next line
    // checks that the padding did not shift the count.
    f.mac = std::string(2072 - SealedBox::coder.encode(f)->size(), 'm');
    ASSERT_EQ(SealedBox::coder.encode(f)->size(), 2072u);
    auto sealed = f.sealed(key);
    ASSERT_TRUE(sealed);
    // 2072 bytes plus 12 of nonce and 16 of tag make 2100, and 2100 / 3 × 4 = 2800 Base64
    // characters, which still passes untrimmed.
    EXPECT_EQ(sealed->size(), 2800u);
    EXPECT_EQ(LiveProgress::unsealed(*sealed, key), f);

    // One byte more makes 2101 sealed bytes, which Base64 writes in 2804 characters, so the feed
    // drops to a level that cuts the 80-character title to 48.
    f.mac += "m";
    sealed = f.sealed(key);
    ASSERT_TRUE(sealed);
    EXPECT_LT(sealed->size(), 2800u);
    EXPECT_EQ(LiveProgress::unsealed(*sealed, key)->items.front().title, std::string(48, 't'));
}

TEST(SealedBox, WhichItemsTravelAsStubs) {
    LiveProgress f{"Mac",
                   {item("x", "", State::waiting), item("lead", "Lead", State::working),
                    item("lead", "", State::working), item("y", "Y", State::done),
                    item("z", "Z", State::working)},
                   std::nullopt};
    auto back = LiveProgress::unsealed(*f.sealed(key), key);
    ASSERT_TRUE(back);
    std::vector<State> states;
    for (const auto& i : back->items)
        states.push_back(i.state);
    // The lead first (a waiting item without a title cannot lead), then x and z: the untitled
    // item with the lead's id and the finished one stay home.
    EXPECT_EQ(back->items.front().id, "lead");
    EXPECT_EQ(states, (std::vector<State>{State::working, State::waiting, State::working}));

    LiveProgress untitled{"Mac", {item("a", "", State::working), item("b", "", State::done)}, {}};
    back = LiveProgress::unsealed(*untitled.sealed(key), key);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->items.size(), 1u);
    // With no titled item, one item still comes back, and it carries an empty id.
    EXPECT_EQ(back->items[0].id, "");
}

TEST(SealedBox, TheBoxLayoutAndItsText) {
    auto text = SealedBox::sealBytes("hello", key);
    ASSERT_TRUE(text);
    // Two seals of the same bytes differ because each draws its own nonce.
    EXPECT_NE(SealedBox::sealBytes("hello", key), text) << "a fresh nonce every time";
    auto box = crypto::base64Decode(*text);
    ASSERT_TRUE(box);
    // The ciphertext is as long as the 5-byte plaintext, so the box is 12 + 5 + 16 = 33 bytes.
    ASSERT_EQ(box->size(), 12u + 5u + 16u);
    EXPECT_EQ(crypto::chaChaPolyOpen(key, *box), "hello") << "nonce, ciphertext, tag";
    EXPECT_EQ(SealedBox::openBytes(*text, key), "hello");

    // A box sealed elsewhere with a known nonce opens here.
    auto known = crypto::chaChaPolySeal(key, std::string(12, 'n'),
                                        "{\"token\":\"t\","
                                        "\"environment\":\"e\"}");
    // open decodes the opened bytes as JSON into the asked type, so a box built straight from the
    // crypto layer with a fixed nonce reads the same way.
    EXPECT_EQ(SealedBox::open<LiveTokenBox>(crypto::base64Encode(*known), key),
              (LiveTokenBox{"t", "e"}));
}

TEST(SealedBox, RefusesEveryDamagedText) {
    LiveTokenBox token{"80eb31aa", "production"};
    auto text = SealedBox::seal(token, key);
    ASSERT_TRUE(text);
    ASSERT_EQ(SealedBox::open<LiveTokenBox>(*text, key), token);
    auto box = *crypto::base64Decode(*text);
    // A single flipped bit anywhere, whether in nonce, ciphertext or tag, must fail the tag check.
    for (std::size_t i = 0; i < box.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            auto flipped = box;
            flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
            EXPECT_EQ(SealedBox::openBytes(crypto::base64Encode(flipped), key), std::nullopt)
                << "byte " << i << " bit " << bit;
        }
        // Every shorter box fails too, including those shorter than a nonce plus a tag.
        EXPECT_EQ(SealedBox::openBytes(crypto::base64Encode(box.substr(0, i)), key), std::nullopt)
            << "box cut to " << i;
    }
    for (std::size_t i = 0; i < text->size(); ++i)
        EXPECT_EQ(SealedBox::openBytes(text->substr(0, i), key), std::nullopt) << "text cut";
    // Anything added fails as well: an extra byte inside the box, an extra Base64 group, padding,
    // a line feed or a leading space.
    for (const std::string& longer :
         {crypto::base64Encode(box + "x"), *text + "AAAA", *text + "=", *text + "\n", " " + *text})
        EXPECT_EQ(SealedBox::openBytes(longer, key), std::nullopt) << longer;
    // 27 bytes is one short of the 28 that a nonce and a tag take, so not even an empty message
    // fits.
    EXPECT_EQ(SealedBox::openBytes(crypto::base64Encode(std::string(27, 'x')), key), std::nullopt);
    EXPECT_EQ(SealedBox::open<LiveTokenBox>(*text, std::string(32, 'o')), std::nullopt)
        << "another key";
    // Key and box are intact, but the JSON holds a token and not a feed, so decoding it as
    // LiveProgress fails.
    EXPECT_EQ(SealedBox::open<LiveProgress>(*text, key), std::nullopt) << "another type";
}

TEST(SealedBox, KeysOtherThan32BytesSealAndOpenNothing) {
    LiveProgress f{"Mac", {item("a", "A", State::working)}, std::nullopt};
    auto text = *f.sealed(key);
    // Keys of 31, 33 and 0 bytes: each of the four entry points refuses them, for sealing and for
    // opening.
    for (const std::string& wrong : {std::string(31, 'k'), std::string(33, 'k'), std::string()}) {
        EXPECT_EQ(f.sealed(wrong), std::nullopt);
        EXPECT_EQ(LiveProgress::unsealed(text, wrong), std::nullopt);
        EXPECT_EQ(SealedBox::seal(f, wrong), std::nullopt);
        EXPECT_EQ(SealedBox::open<LiveProgress>(text, wrong), std::nullopt);
    }
}
