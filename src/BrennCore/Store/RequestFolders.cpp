/*
 * Keeps the data folder's request queues as one JSON file per request, named "<id>.json", under
 * "<queue>/pending" and "<queue>/done". post writes into pending, pending lists and sorts that
 * folder, and archive moves a record to done by writing there before deleting the pending copy.
 * lookUp prefers the done copy. A scan finishes with its raw result bytes instead of a record.
 * Remote answers are a short-lived list in one file, guarded by a mutex inside this process. A
 * marker file and a lineage file hold two more settings.
 */
#include "BrennCore/Store/RequestFolders.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Store/NewRequest.h"
#include "Platform/Files.h"
#include "Platform/Text.h"

#include <algorithm>
#include <mutex>

namespace ulmar {

QuitSuggestion QuitSuggestion::make(std::string source, std::string reason, std::vector<Item> items,
                                    const Clock& clock) {
    // newRequest supplies the id and creation time, and every new suggestion starts with status
    // "pending".
    auto suggestion = BrennStore::newRequest<QuitSuggestion>(clock);
    suggestion.source = std::move(source);
    suggestion.reason = std::move(reason);
    suggestion.items = std::move(items);
    suggestion.status = "pending";
    return suggestion;
}

} // namespace ulmar

namespace ulmar::BrennStore {

namespace fs = std::filesystem;

namespace {

// Remote answers older than 120 s are dropped, both when a new one is recorded and when the list
// is taken.
constexpr double remoteAnswerLifetime = 120;

constexpr std::string_view suggestions = "suggestions";
constexpr std::string_view cleanups = "cleanups";
constexpr std::string_view uninstalls = "uninstalls";
constexpr std::string_view scans = "scans";

// Store "S", queue "scans", state "pending" and id "A1" give "S/scans/pending/A1.json".
fs::path requestFile(const fs::path& store, std::string_view queue, const char* state,
                     std::string_view id) {
    return store / queue / state / (std::string(id) + ".json");
}

template <class T> void post(const T& request, std::string_view queue, const fs::path& store) {
    // A request with an invalid id is dropped without a word, so no id can name a file outside its
    // queue folder.
    if (!isValidRequestID(request.id)) return;
    writeJSON(request, requestFile(store, queue, "pending", request.id));
}

template <class T> std::vector<T> pending(std::string_view queue, const fs::path& store) {
    std::vector<T> requests;
    std::error_code error;
    // A missing or unreadable folder leaves the error set, so the list comes back empty.
    fs::directory_iterator entries(store / queue / "pending", error);
    // Advancing with an error code ends the loop on an error instead of throwing.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& file = entries->path();
        if (file.extension() != ".json") continue;
        // Files that do not decode as T are skipped.
        auto request = readJSON<T>(file);
        // A file named otherwise could never be finished and would be listed forever.
        if (!request || file.filename() != request->id + ".json") continue;
        requests.push_back(std::move(*request));
    }
    // A stable sort keeps the directory's order for requests created at the same time.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const T& a, const T& b) { return a.created < b.created; });
    return requests;
}

// Writes the handled record first: when that fails the request stays pending, never lost.
template <class T> void archive(const T& request, std::string_view queue, const fs::path& store) {
    if (!isValidRequestID(request.id)) return;
    if (!writeJSON(request, requestFile(store, queue, "done", request.id))) return;
    std::error_code ignored;
    // If this removal fails the request stays in both folders; lookUp then returns the done copy,
    // but pending still lists it.
    fs::remove(requestFile(store, queue, "pending", request.id), ignored);
}

template <class T>
std::optional<T> lookUp(std::string_view id, std::string_view queue, const fs::path& store) {
    if (!isValidRequestID(id)) return std::nullopt;
    // The done copy is read first, so an archived request wins over a stale pending file.
    if (auto done = readJSON<T>(requestFile(store, queue, "done", id))) return done;
    return readJSON<T>(requestFile(store, queue, "pending", id));
}

std::mutex& remoteAnswersLock() {
    // Serializes threads of this process only; other processes writing the same file are not held
    // off.
    static std::mutex lock;
    return lock;
}

} // namespace

ScanRequest ScanRequest::make(std::optional<std::string> volumePath,
                              std::optional<std::string> path, const Clock& clock) {
    auto request = newRequest<ScanRequest>(clock);
    request.volumePath = std::move(volumePath);
    request.path = std::move(path);
    return request;
}

// "../x" fails on its slash, and "." and ".." fail by name, so an id always names a single file
// inside its queue folder.
bool isValidRequestID(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

fs::path suggestionsPendingFolder(const fs::path& store) {
    return store / suggestions / "pending";
}
fs::path suggestionsDoneFolder(const fs::path& store) {
    return store / suggestions / "done";
}
fs::path remoteAnswersFile(const fs::path& store) {
    return store / suggestions / "remote-answers.json";
}

void postQuitSuggestion(const QuitSuggestion& s, const fs::path& store) {
    post(s, suggestions, store);
}
std::vector<QuitSuggestion> pendingQuitSuggestions(const fs::path& store) {
    return pending<QuitSuggestion>(suggestions, store);
}
void archiveQuitSuggestion(const QuitSuggestion& s, const fs::path& store) {
    archive(s, suggestions, store);
}
std::optional<QuitSuggestion> quitSuggestion(std::string_view id, const fs::path& store) {
    return lookUp<QuitSuggestion>(id, suggestions, store);
}

void postCleanupSuggestion(const CleanupSuggestion& s, const fs::path& store) {
    post(s, cleanups, store);
}
std::vector<CleanupSuggestion> pendingCleanupSuggestions(const fs::path& store) {
    return pending<CleanupSuggestion>(cleanups, store);
}
void archiveCleanupSuggestion(const CleanupSuggestion& s, const fs::path& store) {
    archive(s, cleanups, store);
}
std::optional<CleanupSuggestion> cleanupSuggestion(std::string_view id, const fs::path& store) {
    return lookUp<CleanupSuggestion>(id, cleanups, store);
}

void postUninstallSuggestion(const UninstallSuggestion& s, const fs::path& store) {
    post(s, uninstalls, store);
}
std::vector<UninstallSuggestion> pendingUninstallSuggestions(const fs::path& store) {
    return pending<UninstallSuggestion>(uninstalls, store);
}
void archiveUninstallSuggestion(const UninstallSuggestion& s, const fs::path& store) {
    archive(s, uninstalls, store);
}
std::optional<UninstallSuggestion> uninstallSuggestion(std::string_view id, const fs::path& store) {
    return lookUp<UninstallSuggestion>(id, uninstalls, store);
}

void postScanRequest(const ScanRequest& request, const fs::path& store) {
    post(request, scans, store);
}
std::vector<ScanRequest> pendingScanRequests(const fs::path& store) {
    return pending<ScanRequest>(scans, store);
}

void finishScan(std::string_view id, std::string_view result, const fs::path& store) {
    if (!isValidRequestID(id)) return;
    // The result is stored as given, not encoded as JSON, under the same name a done record would
    // have.
    if (!writeData(requestFile(store, scans, "done", id), result)) return;
    std::error_code ignored;
    fs::remove(requestFile(store, scans, "pending", id), ignored);
}

std::optional<std::string> scanResult(std::string_view id, const fs::path& store) {
    if (!isValidRequestID(id)) return std::nullopt;
    auto bytes = readData(requestFile(store, scans, "done", id));
    if (!bytes) return std::nullopt;
    // Bytes that are not valid UTF-8 are replaced rather than failing the read.
    return text::lossyUTF8(*bytes);
}

void recordRemoteAnswer(const RemoteAnswer& answer, const fs::path& file) {
    std::lock_guard lock(remoteAnswersLock());
    // A missing or undecodable file starts an empty list.
    auto answers = readJSON<std::vector<RemoteAnswer>>(file).value_or(std::vector<RemoteAnswer>{});
    // Age is measured from the new answer's time. With earlier answers at 0 and 130 and a new one
    // at 200, the one at 0 goes (200 s old) and the one at 130 stays (70 s old). An earlier answer
    // with the same id and bundle path is replaced.
    std::erase_if(answers, [&](const RemoteAnswer& earlier) {
        bool recent = answer.at - earlier.at < remoteAnswerLifetime;
        return !recent || (earlier.id == answer.id && earlier.bundlePath == answer.bundlePath);
    });
    answers.push_back(answer);
    writeJSON(answers, file);
}

std::vector<RemoteAnswer> takeRemoteAnswers(Date now, const fs::path& file) {
    std::lock_guard lock(remoteAnswersLock());
    std::error_code error;
    // symlink_status lets a dangling link count as present, so it is removed below rather than
    // left in place.
    if (!fs::exists(fs::symlink_status(file, error))) return {};
    auto answers = readJSON<std::vector<RemoteAnswer>>(file).value_or(std::vector<RemoteAnswer>{});
    // The file is removed before filtering, so expired answers are discarded for good.
    fs::remove(file, error);
    std::erase_if(answers,
                  [&](const RemoteAnswer& a) { return !(now - a.at < remoteAnswerLifetime); });
    return answers;
}

bool cleanupUserFoldersEnabled(const fs::path& store) {
    std::error_code error;
    // Only the marker's presence matters; its contents are never read.
    return fs::exists(fs::symlink_status(store / "cleanup-user-folders", error));
}

void setCleanupUserFoldersEnabled(bool enabled, const fs::path& store, const Clock& clock) {
    fs::path marker = store / "cleanup-user-folders";
    if (enabled) {
        // The marker's content is the current time.
        writeJSON(clock.now(), marker);
    } else {
        std::error_code ignored;
        fs::remove(marker, ignored);
    }
}

void writeLineage(const std::map<std::string, std::int32_t>& lineage, const fs::path& store) {
    fs::path file = store / "lineage.json";
    std::error_code error;
    // An empty lineage with no file writes nothing; an empty lineage with an existing file
    // overwrites it with an empty map.
    if (lineage.empty() && !fs::exists(fs::symlink_status(file, error))) return;
    writeJSON(lineage, file);
}

} // namespace ulmar::BrennStore

// Explicit instantiations that pair with ULMAR_CODING_EXTERN, compiling these codings once in this
// file.
ULMAR_CODING_INSTANCE(ulmar::QuitSuggestion::Item)
ULMAR_CODING_INSTANCE(ulmar::QuitSuggestion)
ULMAR_CODING_INSTANCE(ulmar::BrennStore::ScanRequest)
ULMAR_CODING_INSTANCE(ulmar::BrennStore::RemoteAnswer)
