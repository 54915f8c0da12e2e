#include "BrennCore/Store/Executor.h"

#include <gtest/gtest.h>
#include <string>

using namespace ulmar;

TEST(ManualExecutor, RunsWorkInTheOrderItComesDue) {
    ManualExecutor executor;
    std::string ran;
    executor.postAfter(2, [&] { ran += "c"; });
    executor.post([&] {
        ran += "a";
        executor.post([&] { ran += "b"; });
    });
    EXPECT_EQ(executor.runUntilIdle(), 2);
    EXPECT_EQ(ran, "ab");
    EXPECT_EQ(executor.advance(1.9), 0);
    EXPECT_EQ(executor.advance(0.1), 1);
    EXPECT_EQ(ran, "abc");
    EXPECT_EQ(executor.pending(), 0u);
}
