#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/RecordCoding.h"
#include "BrennCore/Store/Record.h"
#include "RemoteCore/Messages/AppFigures.h"
#include "RemoteCore/Messages/RemoteQueue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// "brenn.quit": ask the Mac to quit one app.
struct RemoteQuit {
    std::string name;
    std::string bundlePath;
    std::optional<std::string> bundleID;
    std::int32_t pid = 0;
    bool force = false;
    ULMAR_RECORD(RemoteQuit, name, bundlePath, bundleID, pid, force)
};

/// "brenn.stop": stop one process.
struct RemoteStop {
    std::int32_t pid = 0;
    ULMAR_RECORD(RemoteStop, pid)
};

/// The outcome of a command. Made from the first four fields; the last two are set afterwards.
struct RemoteResult {
    bool ok = false;
    std::string message;
    std::optional<std::string> messageRu;
    std::optional<std::string> messageHe;
    std::optional<std::string> bundlePath;
    std::optional<bool> ignored;
    ULMAR_RECORD(RemoteResult, ok, message, messageRu, messageHe, bundlePath, ignored)
};

/// One app running on the Mac: an element of the answer to "brenn.running".
struct RemoteRunningApp {
    std::string name;
    std::optional<std::string> bundleID;
    std::string bundlePath;
    std::int32_t pid = 0;
    double cpu = 0;
    std::int64_t memoryMB = 0;
    bool background = false;
    bool quittable = false;
    bool ai = false;
    bool simulator = false;
    std::optional<std::string> busy;
    std::optional<std::vector<RemoteSimulator>> simulators;
    std::optional<std::int64_t> realMB;
    std::optional<std::int64_t> privateMB;
    std::optional<std::int64_t> diskKBps;
    ULMAR_RECORD(RemoteRunningApp, name, bundleID, bundlePath, pid, cpu, memoryMB, background,
                 quittable, ai, simulator, busy, simulators, realMB, privateMB, diskKBps)

    /// The bundle path, "#" and the pid.
    std::string id() const;
    double memoryBytes() const { return appFigures::bytes(memoryMB); }
    std::optional<double> realBytes() const { return appFigures::bytes(realMB); }
    std::optional<double> privateBytes() const { return appFigures::bytes(privateMB); }
    std::optional<double> diskBytesPerSecond() const {
        return appFigures::bytesPerSecond(diskKBps);
    }
};

/// One entry of the action history: an element of the answer to "brenn.history".
struct RemoteAction {
    Date date;
    std::string actor;
    std::string kind;
    std::string name;
    std::string detail;
    ULMAR_RECORD(RemoteAction, date, actor, kind, name, detail)

    /// The date's seconds since 1970 in their shortest form ("N.0" when whole), "-", the name.
    std::string id() const;
    /// Who acted when Claude did: "Claude" for no label, the label when it names Claude,
    /// else "Claude (label)".
    static std::string claudeActor(std::string_view label);
};

/// One thing the Mac can clean up: an element of the answer to "brenn.cleanup".
struct RemoteCleanupItem {
    std::string id;
    std::string title;
    std::string titleRu;
    std::optional<std::int64_t> bytes;
    std::string after;
    std::string afterRu;
    bool recommended = false;
    std::optional<std::string> skipped;
    std::optional<std::string> skippedRu;
    ULMAR_RECORD(RemoteCleanupItem, id, title, titleRu, bytes, after, afterRu, recommended, skipped,
                 skippedRu)
};

/// "brenn.clean": clean the items with these ids.
struct RemoteClean {
    std::vector<std::string> ids;
    ULMAR_RECORD(RemoteClean, ids)
};

/// The outcome of a cleaning.
struct RemoteCleanResult {
    std::vector<std::string> cleaned;
    std::map<std::string, std::string> skipped;
    std::int64_t freedBytes = 0;
    std::vector<std::string> errors;
    ULMAR_RECORD(RemoteCleanResult, cleaned, skipped, freedBytes, errors)
};

/// One app with an update; also the body of "brenn.update.install".
struct RemoteUpdate {
    std::string name;
    std::string installed;
    std::string available;
    std::string source;
    std::optional<std::string> link;
    std::optional<std::string> path;
    ULMAR_RECORD(RemoteUpdate, name, installed, available, source, link, path)

    /// The name followed directly by the installed version.
    std::string id() const { return name + installed; }
};

/// The outcome of an update check: the answer to "brenn.updates".
struct RemoteUpdates {
    Date date;
    std::vector<RemoteUpdate> updates;
    std::int64_t checked = 0;
    std::vector<std::string> failed;
    std::optional<std::vector<std::string>> testFlight;
    ULMAR_RECORD(RemoteUpdates, date, updates, checked, failed, testFlight)
};

/// "brenn.update.testflight".
struct RemoteTestFlight {
    std::string path;
    ULMAR_RECORD(RemoteTestFlight, path)
};

/// One disk volume: an element of the answer to "brenn.disks".
struct RemoteDisk {
    std::string name;
    std::string path;
    std::int64_t totalBytes = 0;
    std::int64_t freeBytes = 0;
    std::int64_t purgeableBytes = 0;
    bool isStartup = false;
    ULMAR_RECORD(RemoteDisk, name, path, totalBytes, freeBytes, purgeableBytes, isStartup)

    const std::string& id() const { return path; }
};

/// One installed app: an element of the answer to "brenn.apps".
struct RemoteInstalledApp {
    std::string name;
    std::string path;
    std::optional<std::string> version;
    std::optional<std::int64_t> bytes;
    bool running = false;
    ULMAR_RECORD(RemoteInstalledApp, name, path, version, bytes, running)

    const std::string& id() const { return path; }
};

/// "brenn.uninstall".
struct RemoteUninstall {
    std::string path;
    bool quitFirst = false;
    ULMAR_RECORD(RemoteUninstall, path, quitFirst)
};

/// One terminal session of another app: an element of the answer to "brenn.external".
struct ExternalSession {
    std::string id;
    std::string app;
    std::string name;
    std::string tty;
    bool busy = false;
    ULMAR_RECORD(ExternalSession, id, app, name, tty, busy)
};

/// "brenn.external.send": text to type into a session.
struct ExternalInput {
    std::string text;
    ULMAR_RECORD(ExternalInput, text)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RemoteQuit)
ULMAR_CODING_EXTERN(ulmar::RemoteStop)
ULMAR_CODING_EXTERN(ulmar::RemoteResult)
ULMAR_CODING_EXTERN(std::vector<ulmar::RemoteRunningApp>)
ULMAR_CODING_EXTERN(std::vector<ulmar::RemoteAction>)
ULMAR_CODING_EXTERN(std::vector<ulmar::RemoteCleanupItem>)
ULMAR_CODING_EXTERN(ulmar::RemoteClean)
ULMAR_CODING_EXTERN(ulmar::RemoteCleanResult)
ULMAR_CODING_EXTERN(ulmar::RemoteUpdate)
ULMAR_CODING_EXTERN(ulmar::RemoteUpdates)
ULMAR_CODING_EXTERN(ulmar::RemoteTestFlight)
ULMAR_CODING_EXTERN(std::vector<ulmar::RemoteDisk>)
ULMAR_CODING_EXTERN(std::vector<ulmar::RemoteInstalledApp>)
ULMAR_CODING_EXTERN(ulmar::RemoteUninstall)
ULMAR_CODING_EXTERN(std::vector<ulmar::ExternalSession>)
ULMAR_CODING_EXTERN(ulmar::ExternalInput)
