#include "Platform/Regex.h"

#include <gtest/gtest.h>

using ulmar::platform::Regex;

TEST(Regex, GroupsAreByteRangesOfTheUtf8Text) {
    auto regex =
        Regex::compile(R"((?:^|\s)в\s([0-9]+)(?::([0-9]{2}))?(x)?$)", Regex::Case::ignoringCase);
    ASSERT_TRUE(regex);
    std::string text = "Встреча В 15";
    auto match = regex->firstMatch(text);
    ASSERT_TRUE(match);
    ASSERT_EQ(match->size(), 4u);
    EXPECT_EQ(text.substr(0, (*match)[0]->begin), "Встреча") << "the cut falls between bytes";
    EXPECT_EQ(text.substr((*match)[1]->begin, 2), "15");
    EXPECT_FALSE((*match)[2]) << "a group that took no part";
    EXPECT_FALSE((*match)[3]);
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
    EXPECT_EQ((*match)[0], (Regex::Range{3, 5}));
}
