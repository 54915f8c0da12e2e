/*
 * Checks the executors that run queued work. ManualExecutor runs nothing on its own: runUntilIdle
 * runs the work that is due, including work posted while it runs, and advance moves its clock and
 * runs whatever becomes due. SerialQueue runs plain and delayed work one item at a time in posting
 * order, and its work still runs after the queue object is destroyed.
 */
#include "BrennCore/Store/Executor.h"
#include "BrennCore/Store/WorkQueues.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <vector>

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
    // At time 0 only a and the b that a posts are due. c waits out its 2-second delay, so
    // advancing by 1.9 runs nothing and the next 0.1 runs c.
    EXPECT_EQ(executor.runUntilIdle(), 2);
    EXPECT_EQ(ran, "ab");
    EXPECT_EQ(executor.advance(1.9), 0);
    EXPECT_EQ(executor.advance(0.1), 1);
    EXPECT_EQ(ran, "abc");
    EXPECT_EQ(executor.pending(), 0u);
}

TEST(SerialQueue, RunsItsWorkOneAtATimeInOrder) {
    std::vector<int> seen;
    std::atomic<int> running{0};
    bool overlapped = false;
    std::promise<void> done;
    {
        SerialQueue queue;
        for (int i = 0; i < 200; ++i)
            queue.post([&, i] {
                // running counts the items currently inside a body; a nonzero count on entry means
                // two items overlapped.
                if (running.fetch_add(1) != 0) overlapped = true;
                seen.push_back(i);
                running.fetch_sub(1);
            });
        queue.post([&] { done.set_value(); });
    } // queued work outlives the queue object
    done.get_future().wait();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 200u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(SerialQueue, DelayedWorkJoinsTheSameQueue) {
    SerialQueue queue;
    std::promise<std::vector<int>> result;
    auto order = std::make_shared<std::vector<int>>();
    // Although it is posted first, the delayed item runs after the plain item posted later, and it
    // passes on the order it finds.
    queue.postAfter(0.05, [&, order] {
        order->push_back(2);
        result.set_value(*order);
    });
    queue.post([order] { order->push_back(1); });
    EXPECT_EQ(result.get_future().get(), (std::vector<int>{1, 2}));
}

TEST(BackgroundExecutor, RunsWork) {
    std::promise<int> result;
    backgroundExecutor().post([&] { result.set_value(7); });
    EXPECT_EQ(result.get_future().get(), 7);
}
