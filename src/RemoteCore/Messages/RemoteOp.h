/*
 * Names each remote operation as an inline constexpr string_view, so every translation unit shares
 * one definition and a comparison needs no allocation. The names fall into groups: the family's
 * own, the screen stream's, the job runner's, and those whose services declare them. isRunnerOp
 * sorts a name into the runner's group by its start alone.
 */
#pragma once

#include <string_view>

/// The names of the remote operations, compared byte for byte. The family's own begin with
/// "brenn.", the screen streams' with "screen.", the job runner's with "runner." or "job.".
/// A failure answer is not an operation: see TermMessage::failure.
namespace ulmar::RemoteOp {

// Answered by a RemoteStatus.
inline constexpr std::string_view status = "brenn.status";
inline constexpr std::string_view quit = "brenn.quit";
inline constexpr std::string_view stop = "brenn.stop";
inline constexpr std::string_view history = "brenn.history";
inline constexpr std::string_view cleanup = "brenn.cleanup";
inline constexpr std::string_view clean = "brenn.clean";
inline constexpr std::string_view updates = "brenn.updates";
inline constexpr std::string_view disks = "brenn.disks";
inline constexpr std::string_view apps = "brenn.apps";
inline constexpr std::string_view uninstall = "brenn.uninstall";
inline constexpr std::string_view external = "brenn.external";
// Both of these begin with the external name plus a dot, so matching must use the whole name; a
// prefix test for "brenn.external" would catch all three.
inline constexpr std::string_view externalRead = "brenn.external.read";
inline constexpr std::string_view externalSend = "brenn.external.send";
// Answered by a RemoteMetrics.
inline constexpr std::string_view metrics = "brenn.metrics";
inline constexpr std::string_view running = "brenn.running";
inline constexpr std::string_view updateInstall = "brenn.update.install";
inline constexpr std::string_view updateTestFlight = "brenn.update.testflight";
// Answered by a RemoteQueue; the next two carry a RemoteQueueAction and a RemoteQueueMove.
inline constexpr std::string_view queue = "brenn.queue";
inline constexpr std::string_view queueAction = "brenn.queue.action";
inline constexpr std::string_view queueMove = "brenn.queue.move";
inline constexpr std::string_view ai = "brenn.ai";
inline constexpr std::string_view proposalAnswer = "brenn.proposal.answer";
// Carries a RemoteSimulatorShutdown naming one udid.
inline constexpr std::string_view simShutdown = "brenn.sim.shutdown";

inline constexpr std::string_view screenOpen = "screen.open";
inline constexpr std::string_view screenOpened = "screen.opened";
inline constexpr std::string_view screenClose = "screen.close";
// Its error field carries a RemoteScreen::Refusal text.
inline constexpr std::string_view screenClosed = "screen.closed";

// This one starts with "runner." and the rest with "job."; isRunnerOp accepts both.
inline constexpr std::string_view runnerOffer = "runner.offer";
inline constexpr std::string_view jobStart = "job.start";
inline constexpr std::string_view jobNeed = "job.need";
inline constexpr std::string_view jobRefused = "job.refused";
inline constexpr std::string_view jobFile = "job.file";
inline constexpr std::string_view jobSent = "job.sent";
inline constexpr std::string_view jobStarted = "job.started";
inline constexpr std::string_view jobLease = "job.lease";
inline constexpr std::string_view jobCancel = "job.cancel";
inline constexpr std::string_view jobAttach = "job.attach";
inline constexpr std::string_view jobExit = "job.exit";
inline constexpr std::string_view jobGap = "job.gap";
inline constexpr std::string_view jobPace = "job.pace";

// Names declared beside the services that answer them.
inline constexpr std::string_view pushRegister = "brenn.push.register";
inline constexpr std::string_view pushTest = "brenn.push.test";
inline constexpr std::string_view netGuard = "brenn.netguard";
inline constexpr std::string_view powerHistory = "brenn.power.history";
// The four names after this one extend it with a dot, so only whole-name matching tells them
// apart.
inline constexpr std::string_view herdr = "brenn.herdr";
inline constexpr std::string_view herdrOpen = "brenn.herdr.open";
inline constexpr std::string_view herdrAgents = "brenn.herdr.agents";
inline constexpr std::string_view herdrNew = "brenn.herdr.new";
inline constexpr std::string_view herdrKill = "brenn.herdr.kill";

/// The job runner's operations.
constexpr bool isRunnerOp(std::string_view op) {
    // Matches on the dot too: "job.start" and "runner.offer" give true, while "jobs.x" and
    // "brenn.queue" give false.
    return op.starts_with("runner.") || op.starts_with("job.");
}

} // namespace ulmar::RemoteOp
