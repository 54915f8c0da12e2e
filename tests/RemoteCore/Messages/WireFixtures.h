/*
 * Every builder returns a freshly built value on each call, so a test can change its copy without
 * touching other tests. Most records come as a full and bare pair; innerStatus, fullQuota and
 * simulator stand alone.
 */
#pragma once

// The records that the hand-written fixtures in tests/fixtures/wire hold, built field by field.

#include "RemoteCore/Messages/RemoteAI.h"
#include "RemoteCore/Messages/RemoteCommands.h"
#include "RemoteCore/Messages/RemoteMetrics.h"
#include "RemoteCore/Messages/RemoteQueue.h"
#include "RemoteCore/Messages/RemoteStatus.h"

#include <filesystem>
#include <string>
#include <vector>

namespace wire_fixtures {

// Directory that read resolves fixture names against.
std::filesystem::path folder();
/// The fixture's bytes; empty when it cannot be read.
std::string read(const std::string& name);

// Parses an ISO-8601 timestamp; input it cannot parse gives a default Date instead of an error.
ulmar::Date at(const char* iso);

// The full builders set most members; the bare ones leave their optional slots at default.
ulmar::RemotePower fullPower();
ulmar::RemotePower barePower();
ulmar::RemoteMonitor fullMonitor();
ulmar::RemoteMonitor bareMonitor();
ulmar::RemoteNetGuard fullNetGuard();
ulmar::RemoteNetGuard bareNetGuard();
ulmar::RemoteApp fullApp();
ulmar::RemoteApp bareApp();
ulmar::RemoteStatus fullStatus();
ulmar::RemoteStatus bareStatus();
// A bare status whose nested monitor, net guard and power are bare records rather than default
// values.
ulmar::RemoteStatus innerStatus();
ulmar::RemoteMetrics fullMetrics();
ulmar::RemoteMetrics bareMetrics();
ulmar::RemoteQuota fullQuota();
ulmar::RemoteSimulator simulator();
ulmar::RemoteQueue fullQueue();
ulmar::RemoteQueue bareQueue();
ulmar::LiveProgress::Item fullItem();
ulmar::LiveProgress::Item bareItem();
ulmar::RemoteAI fullAI();
ulmar::RemoteAI bareAI();
ulmar::RemoteRunningApp fullRunningApp();
ulmar::RemoteRunningApp bareRunningApp();
ulmar::RemoteCleanupItem fullCleanupItem();
ulmar::RemoteCleanupItem bareCleanupItem();
ulmar::RemoteUpdate fullUpdate();
ulmar::RemoteUpdate bareUpdate();
ulmar::RemoteUpdates fullUpdates();
ulmar::RemoteUpdates bareUpdates();
ulmar::RemoteInstalledApp fullInstalledApp();
ulmar::RemoteInstalledApp bareInstalledApp();

} // namespace wire_fixtures
