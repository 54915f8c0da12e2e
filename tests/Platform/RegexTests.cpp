/*
 * Exercises Regex. compile returns no value for a bad pattern, and firstMatch and allMatches
 * report each group as an optional byte range into the UTF-8 input, even though the pattern itself
 * works on characters. The tests also check case folding, escaped literals, a cap on the number of
 * matches, and a backtracking limit that turns a runaway search into no match.
 */
#include "Platform/Regex.h"

#include <gtest/gtest.h>

using ulmar::platform::Regex;

TEST(Regex, GroupsAreByteRangesOfTheUtf8Text) {
    // Group 0 is the whole match and begins at the whitespace consumed by (?:^|\s). In "Встреча В
    // 15" that space follows seven two-byte letters, so group 0 begins at byte 14, not at
    // character 7.
    auto regex =
        Regex::compile(R"((?:^|\s)в\s([0-9]+)(?::([0-9]{2}))?(x)?$)", Regex::Case::ignoringCase);
    ASSERT_TRUE(regex);
    std::string text = "Встреча В 15";
    auto match = regex->firstMatch(text);
    ASSERT_TRUE(match);
    // Four entries: the whole match plus three groups, whether or not the groups took part.
    ASSERT_EQ(match->size(), 4u);
    EXPECT_EQ(text.substr(0, (*match)[0]->begin), "Встреча") << "the cut falls between bytes";
    EXPECT_EQ(text.substr((*match)[1]->begin, 2), "15");
    EXPECT_FALSE((*match)[2]) << "a group that took no part";
    EXPECT_FALSE((*match)[3]);
    // Without a standalone в followed by whitespace, the pattern has nothing to match.
    EXPECT_FALSE(regex->firstMatch("Встреча 15"));
}

TEST(Regex, BadPatternsAndCaseSensitivity) {
    EXPECT_FALSE(Regex::compile("(unclosed"));
    auto plain = Regex::compile("am");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->firstMatch("AM"));
    EXPECT_TRUE(plain->firstMatch("I am"));
    // Invalid bytes read as replacement characters; the match still lands on byte offsets.
    auto match = plain->firstMatch(std::string("\xff\xfe am"));
    ASSERT_TRUE(match);
    // The two invalid bytes take two bytes and the space takes one, so "am" spans bytes 3 to 5,
    // with the end exclusive.
    EXPECT_EQ((*match)[0], (Regex::Range{3, 5}));
}

TEST(Regex, AllMatchesEscapesAndTimeLimits) {
    auto digits = Regex::compile("[0-9]+");
    ASSERT_TRUE(digits);
    std::string text = "a12b345c6";
    // The non-overlapping runs are "12", "345" and "6".
    auto all = digits->allMatches(text);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(text.substr(all[1][0]->begin, all[1][0]->end - all[1][0]->begin), "345");
    // The second argument caps the count, so the search stops after the first two matches.
    EXPECT_EQ(digits->allMatches(text, 2).size(), 2u);

    // escaped makes every metacharacter in the name literal, so the pattern matches only that
    // exact text.
    auto literal = Regex::compile("name=" + Regex::escaped("iPad (A16) [x]*.$\\") + "$");
    ASSERT_TRUE(literal);
    EXPECT_TRUE(literal->firstMatch("name=iPad (A16) [x]*.$\\"));
    EXPECT_FALSE(literal->firstMatch("name=iPad A16 x"));

    // Catastrophic backtracking: with a limit it ends as no match.
    auto bad = Regex::compile("(a+)+b", Regex::Case::sensitive, 50);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->firstMatch(std::string(40, 'a')));
    EXPECT_TRUE(bad->firstMatch("aaab"));
}
