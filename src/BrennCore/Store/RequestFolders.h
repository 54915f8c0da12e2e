#pragma once

// Requests between the family's programs: one JSON file per request in a queue's "pending"
// folder until a handler writes the handled record into "done" and removes the pending file.
// Queues: suggestions (quit), cleanups, uninstalls and scans. Also the remote answers to quit
// suggestions, the consent marker for cleaning user folders and the process-lineage file.

#include "BrennCore/Cleanup/CleanupSuggestion.h"
#include "BrennCore/Cleanup/UninstallSuggestion.h"
#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/HungMark.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// A suggestion to quit programs, answered by the user.
struct QuitSuggestion {
    struct Item {
        std::string name;
        std::string bundlePath;
        std::optional<std::string> bundleID;
        std::int32_t mainPid = 0;
        double cpuPercent = 0;
        std::uint64_t memoryBytes = 0;
        ULMAR_RECORD(Item, name, bundlePath, bundleID, mainPid, cpuPercent, memoryBytes)
    };

    std::string id; ///< also the file name without ".json"
    Date created;
    std::string source;
    std::string reason;
    std::vector<Item> items;
    std::string status; ///< "pending" until the answering side writes its own value
    std::vector<std::string> quit;
    std::vector<std::string> kept;
    std::optional<Date> answeredAt;
    ULMAR_RECORD(QuitSuggestion, id, created, source, reason, items, status, quit, kept, answeredAt)

    /// A new pending suggestion with a fresh id, made now.
    static QuitSuggestion make(std::string source, std::string reason, std::vector<Item> items,
                               const Clock& clock = Clock::system());
};

} // namespace ulmar

namespace ulmar::BrennStore {

/// A request to scan the disk usage of a volume or a folder.
struct ScanRequest {
    std::string id;
    Date created;
    std::optional<std::string> volumePath;
    std::optional<std::string> path;
    ULMAR_RECORD(ScanRequest, id, created, volumePath, path)

    /// A new request with a fresh id, made now.
    static ScanRequest make(std::optional<std::string> volumePath, std::optional<std::string> path,
                            const Clock& clock = Clock::system());
};

/// An answer about one program of a quit suggestion, given from another device.
struct RemoteAnswer {
    std::string id; ///< the quit suggestion's id
    std::string bundlePath;
    bool quit = false;
    Date at;
    ULMAR_RECORD(RemoteAnswer, id, bundlePath, quit, at)
};

/// A request id names its files, so it must be one path component: not empty, no "/", no NUL,
/// neither "." nor "..". Every operation refuses other ids.
bool isValidRequestID(std::string_view id);

std::filesystem::path suggestionsPendingFolder(const std::filesystem::path& store = folder());
std::filesystem::path suggestionsDoneFolder(const std::filesystem::path& store = folder());
std::filesystem::path remoteAnswersFile(const std::filesystem::path& store = folder());

// Posting writes the pending file. Listing reads the pending files named "<id>.json" that
// decode, oldest `created` first (equal dates in listing order). Archiving writes the done
// file and removes the pending one only once the done file is written. A look-up prefers the
// done file to the pending one.

void postQuitSuggestion(const QuitSuggestion& suggestion,
                        const std::filesystem::path& store = folder());
std::vector<QuitSuggestion> pendingQuitSuggestions(const std::filesystem::path& store = folder());
void archiveQuitSuggestion(const QuitSuggestion& suggestion,
                           const std::filesystem::path& store = folder());
std::optional<QuitSuggestion> quitSuggestion(std::string_view id,
                                             const std::filesystem::path& store = folder());

void postCleanupSuggestion(const CleanupSuggestion& suggestion,
                           const std::filesystem::path& store = folder());
std::vector<CleanupSuggestion>
pendingCleanupSuggestions(const std::filesystem::path& store = folder());
void archiveCleanupSuggestion(const CleanupSuggestion& suggestion,
                              const std::filesystem::path& store = folder());
std::optional<CleanupSuggestion> cleanupSuggestion(std::string_view id,
                                                   const std::filesystem::path& store = folder());

void postUninstallSuggestion(const UninstallSuggestion& suggestion,
                             const std::filesystem::path& store = folder());
std::vector<UninstallSuggestion>
pendingUninstallSuggestions(const std::filesystem::path& store = folder());
void archiveUninstallSuggestion(const UninstallSuggestion& suggestion,
                                const std::filesystem::path& store = folder());
std::optional<UninstallSuggestion>
uninstallSuggestion(std::string_view id, const std::filesystem::path& store = folder());

void postScanRequest(const ScanRequest& request, const std::filesystem::path& store = folder());
std::vector<ScanRequest> pendingScanRequests(const std::filesystem::path& store = folder());
/// Stores the result text unchanged as the done file, then removes the pending request.
void finishScan(std::string_view id, std::string_view result,
                const std::filesystem::path& store = folder());
/// The stored result text, invalid UTF-8 replaced by U+FFFD; nothing when there is none.
std::optional<std::string> scanResult(std::string_view id,
                                      const std::filesystem::path& store = folder());

/// Stores the answer under the process's remote-answers lock, dropping the program's earlier
/// answer to the same suggestion and answers 120 s or more older than this one.
void recordRemoteAnswer(const RemoteAnswer& answer,
                        const std::filesystem::path& file = remoteAnswersFile());
/// The answers less than 120 s old, in recorded order; the file is deleted (also when damaged).
std::vector<RemoteAnswer>
takeRemoteAnswers(Date now, const std::filesystem::path& file = remoteAnswersFile());

/// The user's consent to cleaning inside user folders: the marker's presence alone.
bool cleanupUserFoldersEnabled(const std::filesystem::path& store = folder());
void setCleanupUserFoldersEnabled(bool enabled, const std::filesystem::path& store = folder(),
                                  const Clock& clock = Clock::system());

/// Writes lineage.json; an empty map creates no file but empties an existing one.
void writeLineage(const std::map<std::string, std::int32_t>& lineage,
                  const std::filesystem::path& store = folder());

} // namespace ulmar::BrennStore

ULMAR_CODING_EXTERN(ulmar::QuitSuggestion::Item)
ULMAR_CODING_EXTERN(ulmar::QuitSuggestion)
ULMAR_CODING_EXTERN(ulmar::BrennStore::ScanRequest)
ULMAR_CODING_EXTERN(ulmar::BrennStore::RemoteAnswer)
