#include "BrennCore/Updates/Versions.h"

#include <gtest/gtest.h>

namespace ulmar::AppUpdates {
namespace {

TEST(Versions, NumbersOfAVersionText) {
    struct Case {
        std::string text;
        std::vector<std::int64_t> numbers;
    };
    const std::vector<Case> cases{
        {"1.2b3", {1, 2, 3}},
        {"v1.4 (7)", {1, 4, 7}},
        {"1234567890", {123456789}},
        {"12345678901234567890.5", {123456789, 5}},
        {"", {}},
        {"beta", {}},
        {"007.08", {7, 8}},
        {"2026-12-16", {2026, 12, 16}},
        {"\u0661\u0662.3", {3}}, // digits of another script are dropped
        {"1\u00bd.2", {2}},      // a fraction joins the run, which then does not read
        {"1\u0301.2", {2}},      // a digit with a combining mark is no plain digit
        {"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669"
         "0",
         {}},
        {"123456789\u0661", {123456789}}, // only the first nine characters are read
        {"1\r\n2", {1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionNumbers(c.text), c.numbers) << c.text;
}

TEST(Versions, Order) {
    struct Case {
        std::string a, b;
        bool newer;
    };
    const std::vector<Case> cases{
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"2.0", "2", false},
        {"2", "2.0", false},
        {"2.0.1", "2", true},
        {"1.2b3", "1.2", true},
        {"1.2b3", "1.2.3", false},
        {"1.2", "1.2b3", false},
        {"v1.4 (7)", "1.4.6", true},
        {"", "1", false},
        {"1", "", false},
        {"beta", "alpha", false},
        {"1", "beta", false},
        {"beta", "0", false},
        {"0", "0.0", false},
        {"12345678901", "123456789", false}, // cut, not split
        {std::string(100000, '9'), "999999998", true},
        {"10", "9", true},
        {"1.0.0.0.0.1", "1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(c.a, c.b), c.newer) << c.a.substr(0, 20) << " vs " << c.b;
}

TEST(Versions, SystemText) {
    EXPECT_EQ(systemText(14, 5, 0), "14.5.0");
    EXPECT_EQ(systemText({15, 0, 1}), "15.0.1");
}

} // namespace
} // namespace ulmar::AppUpdates
