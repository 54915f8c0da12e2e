/*
 * Generates 1000 identifiers with newUUID, checks each against the upper-case version-4 layout,
 * and requires all of them to be distinct.
 */
#include "Platform/SecureRandom.h"

#include <gtest/gtest.h>
#include <set>

namespace {
// 8-4-4-4-12 upper-case hex digits, version 4, variant 10xx.
bool isUpperCaseV4(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4, 4, 4 and 12.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = id[i];
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth group, whose
    // top bits 10 leave only 8, 9, A or B.
    return id[14] == '4' && std::string("89AB").find(id[19]) != std::string::npos;
}
} // namespace

TEST(SecureRandom, MakesUpperCaseVersion4UUIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = ulmar::platform::newUUID();
        ASSERT_TRUE(isUpperCaseV4(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}
