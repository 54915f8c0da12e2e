/*
 * Pins CoreDefaults constants whose exact values are easy to get wrong, such as a size in binary
 * units and a sentinel that is negative infinity.
 */
#include "BrennCore/Store/CoreDefaults.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace ulmar;

TEST(CoreDefaults, StartingValuesThatAreEasyToGetWrong) {
    EXPECT_EQ(CoreDefaults::GuestPacer::Limits::pausedBytes,
              4'294'967'296u); // 4 GiB, not 4,000,000,000
    EXPECT_EQ(CoreDefaults::GuestPacer::Limits::heatShare, 0.5);
    EXPECT_TRUE(std::isinf(CoreDefaults::never) && CoreDefaults::never < 0);
    EXPECT_EQ(CoreDefaults::distantPast.secondsSince2001(), -63114076800);
}
