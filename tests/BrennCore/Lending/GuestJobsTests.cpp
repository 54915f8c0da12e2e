/*
 * Checks GuestJobs: load decodes every record of a guest-jobs file whether or not its process
 * lives, and pids keeps only the ids of live processes. Any bad record empties the result, and
 * withDescendants widens a set of pids through a child-to-parent map.
 */
#include "BrennCore/Lending/GuestJobs.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;

namespace {

/// The id of a process that has ended and been reaped.
pid_t endedPid() {
    // The child is reaped at once, so the id names no live process unless the system hands it out
    // again.
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

std::string job(std::int64_t pid, const std::string& extra = "") {
    return R"({"pid": )" + std::to_string(pid) +
           R"(, "host": "mini", "label": "build", "started": 86400)" + extra + "}";
}

} // namespace

TEST(GuestJobs, KnowsTheLiveJobs) {
    test::TempFolder temp;
    auto file = temp / "guest-jobs.json";
    EXPECT_TRUE(GuestJobs::pids(file).empty());

    pid_t ended = endedPid();
    // There are four records: this process, the ended one, pid 0 and pid 1. Only the first carries
    // the optional keys.
    temp.write("guest-jobs.json", "[" + job(getpid(), R"(, "paused": [1, 2], "repoKey": null)") +
                                      ", " + job(ended) + ", " + job(0) + ", " + job(1) + "]");
    auto all = GuestJobs::load(file);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].started, Date{86400});
    EXPECT_EQ(all[0].paused, (std::vector<std::int32_t>{1, 2}));
    EXPECT_FALSE(all[0].repoKey);
    // pid 1 belongs to another user or to us: live either way.
    EXPECT_EQ(GuestJobs::pids(file), (std::set<std::int32_t>{1, getpid()}));
}

TEST(GuestJobs, OneBadRecordSpoilsTheFile) {
    test::TempFolder temp;
    // The second record lacks "started".
    temp.write("guest-jobs.json",
               "[" + job(getpid()) + R"(, {"pid": 5, "host": "mini", "label": "x"}])");
    EXPECT_TRUE(GuestJobs::load(temp / "guest-jobs.json").empty());
    temp.write("guest-jobs.json", "[" + job(getpid(), R"(, "paused": "no")") + "]");
    EXPECT_TRUE(GuestJobs::pids(temp / "guest-jobs.json").empty());
}

TEST(GuestJobs, FindsTheDescendants) {
    // The map goes from child to parent: 11 and 12 descend from 10 through 11, while 13 hangs off
    // 99 and stays out. The cycle between 1 and 2 must still end.
    std::map<std::int32_t, std::int32_t> parents{{11, 10}, {12, 11}, {13, 99}};
    EXPECT_EQ(GuestJobs::withDescendants({10}, parents), (std::set<std::int32_t>{10, 11, 12}));
    EXPECT_EQ(GuestJobs::withDescendants({}, parents), std::set<std::int32_t>{});
    EXPECT_EQ(GuestJobs::withDescendants({7}, parents), std::set<std::int32_t>{7});
    EXPECT_EQ(GuestJobs::withDescendants({1}, {{1, 2}, {2, 1}}), (std::set<std::int32_t>{1, 2}));
}
