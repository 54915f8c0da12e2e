/*
 * Pins each RemoteOp name constant to its wire text and checks that no two are equal and that none
 * is the reserved "error". It also checks isRunnerOp, which treats an op as a runner op when its
 * text starts with "runner." or "job.". The duplicate and runner checks only cover the names
 * listed here, so each new constant needs a row.
 */
#include "RemoteCore/Messages/RemoteOp.h"

#include <gtest/gtest.h>

#include <set>

using namespace ulmar;

TEST(RemoteOp, NamesAreFixedAndDistinct) {
    const std::pair<std::string_view, std::string_view> names[] = {
        {RemoteOp::status, "brenn.status"},
        {RemoteOp::quit, "brenn.quit"},
        {RemoteOp::stop, "brenn.stop"},
        {RemoteOp::history, "brenn.history"},
        {RemoteOp::cleanup, "brenn.cleanup"},
        {RemoteOp::clean, "brenn.clean"},
        {RemoteOp::updates, "brenn.updates"},
        {RemoteOp::disks, "brenn.disks"},
        {RemoteOp::apps, "brenn.apps"},
        {RemoteOp::uninstall, "brenn.uninstall"},
        {RemoteOp::external, "brenn.external"},
        {RemoteOp::externalRead, "brenn.external.read"},
        {RemoteOp::externalSend, "brenn.external.send"},
        {RemoteOp::metrics, "brenn.metrics"},
        {RemoteOp::running, "brenn.running"},
        {RemoteOp::updateInstall, "brenn.update.install"},
        {RemoteOp::updateTestFlight, "brenn.update.testflight"},
        {RemoteOp::queue, "brenn.queue"},
        {RemoteOp::queueAction, "brenn.queue.action"},
        {RemoteOp::queueMove, "brenn.queue.move"},
        {RemoteOp::ai, "brenn.ai"},
        {RemoteOp::proposalAnswer, "brenn.proposal.answer"},
        {RemoteOp::simShutdown, "brenn.sim.shutdown"},
        {RemoteOp::screenOpen, "screen.open"},
        {RemoteOp::screenOpened, "screen.opened"},
        {RemoteOp::screenClose, "screen.close"},
        {RemoteOp::screenClosed, "screen.closed"},
        {RemoteOp::runnerOffer, "runner.offer"},
        {RemoteOp::jobStart, "job.start"},
        {RemoteOp::jobNeed, "job.need"},
        {RemoteOp::jobRefused, "job.refused"},
        {RemoteOp::jobFile, "job.file"},
        {RemoteOp::jobSent, "job.sent"},
        {RemoteOp::jobStarted, "job.started"},
        {RemoteOp::jobLease, "job.lease"},
        {RemoteOp::jobCancel, "job.cancel"},
        {RemoteOp::jobAttach, "job.attach"},
        {RemoteOp::jobExit, "job.exit"},
        {RemoteOp::jobGap, "job.gap"},
        {RemoteOp::jobPace, "job.pace"},
        {RemoteOp::pushRegister, "brenn.push.register"},
        {RemoteOp::pushTest, "brenn.push.test"},
        {RemoteOp::netGuard, "brenn.netguard"},
        {RemoteOp::powerHistory, "brenn.power.history"},
        {RemoteOp::herdr, "brenn.herdr"},
        {RemoteOp::herdrOpen, "brenn.herdr.open"},
        {RemoteOp::herdrAgents, "brenn.herdr.agents"},
        {RemoteOp::herdrNew, "brenn.herdr.new"},
        {RemoteOp::herdrKill, "brenn.herdr.kill"},
    };
    // insert returns false for a name already seen, which is how a collision shows up.
    std::set<std::string_view> seen;
    for (const auto& [constant, text] : names) {
        EXPECT_EQ(constant, text);
        EXPECT_TRUE(seen.insert(constant).second) << "collides: " << constant;
        // "error" is kept for failure answers, so no operation may take that name.
        EXPECT_NE(constant, "error") << "a failure answer is no operation";
        // Runner names are exactly the "runner." and "job." ones.
        EXPECT_EQ(RemoteOp::isRunnerOp(constant),
                  text.starts_with("runner.") || text.starts_with("job."))
            << text;
    }
}

TEST(RemoteOp, RunnerOpsArePickedByPrefix) {
    // The prefix match is exact, case-sensitive and includes the dot: "job." alone counts, while
    // "runner", "jobs.start", "Job.start" and "xjob.start" do not.
    const std::pair<std::string_view, bool> cases[] = {
        {"job.start", true},   {"runner.offer", true}, {"job.", true},    {"brenn.queue", false},
        {"jobs.start", false}, {"Job.start", false},   {"runner", false}, {"", false},
        {"xjob.start", false},
    };
    for (const auto& [op, runner] : cases)
        EXPECT_EQ(RemoteOp::isRunnerOp(op), runner) << op;
}
