/*
 * Keeps one stored record per quota tool id in quota.json and brings the due ones up to date.
 * refresh reads the file and asks dueProviders which ids are due. Only when some are due does it
 * take quota.lock without waiting, reread the file and ask each due id once. ask runs the claude
 * or agy tool, or reads Codex's session files. The Outcomes helpers turn each answer into a
 * record, and every new record is also appended to the history file. An id that yields no record
 * is noted with its time in Absent, which stands in for the missing triedAt. The list is then
 * sorted by providerRank and written back only when it changed.
 */
#include "BrennCore/Quota/AIQuotaReader.h"

#include "BrennCore/Quota/AIQuotaHistory.h"
#include "BrennCore/Store/BrennStore.h"
#include "Platform/Files.h"
#include "Platform/Text.h"

#include <algorithm>

namespace ulmar::AIQuotaReader {

namespace fs = std::filesystem;
using Provider = AIQuota::Provider;

namespace {

// Gives the seconds shown in the timeout message as text; it has to stay equal to toolTimeLimit,
// which is the limit actually passed to the run.
constexpr const char* timeLimitText = "40";

// The outcomes an ask shares between the tools.
struct Outcomes {
    // References, not copies: an Outcomes must not outlive the id and old record it was built
    // from.
    const std::string& id;
    const std::optional<Provider>& old;
    Date now;

    // Keeps the last good windows and readAt, so the stored quota stays readable next to the
    // error. Setting triedAt to now makes dueProviders wait a full maxAge before the next try.
    Provider failure(std::string message) const {
        Provider p;
        p.id = id;
        if (old) {
            p.windows = old->windows;
            p.readAt = old->readAt;
        }
        p.error = std::move(message);
        p.triedAt = now;
        return p;
    }
    // A tool that is missing altogether leaves no trace unless it was read before.
    std::optional<Provider> notFound(std::string message) const {
        // An old record without readAt never succeeded, so it is treated like no record at all.
        if (!old || !old->readAt) return std::nullopt;
        return failure(std::move(message));
    }
    Provider success(std::vector<AIQuota::Window> windows, Date readAt) const {
        Provider p;
        p.id = id;
        p.windows = std::move(windows);
        p.readAt = readAt;
        p.triedAt = now;
        return p;
    }
};

// The steps run in order: locate the tool, run it within toolTimeLimit, check the exit status,
// then parse. The first step that fails becomes the error record.
std::optional<Provider> askTool(const std::string& id, const std::vector<std::string>& arguments,
                                const std::optional<Provider>& old, const Sources& sources,
                                Date now) {
    Outcomes outcome{id, old, now};
    auto path = sources.find(id);
    if (!path) return outcome.notFound(id + " is not found");
    auto ran = sources.run(*path, arguments, toolTimeLimit);
    if (!ran) return outcome.failure(id + " did not answer in " + timeLimitText + " s");
    if (ran->status != 0) return outcome.failure(id + " exited " + std::to_string(ran->status));
    // Starts as an error so that every branch below only has to assign the parsed result.
    QuotaResult<std::vector<AIQuota::Window>> windows = QuotaError{};
    // Claude's JSON answer wraps usage text, which parseUsageLines reads against now. Any other id
    // reaching here is parsed as agy output, with bad UTF-8 replaced.
    if (id == "claude") {
        auto answer = AIQuota::parseClaudeAnswer(ran->output);
        if (auto* error = std::get_if<QuotaError>(&answer)) return outcome.failure(error->message);
        windows = AIQuota::parseUsageLines(std::get<std::string>(answer), now);
    } else {
        windows = AIQuota::parseAgyAnswer(text::lossyUTF8(ran->output));
    }
    if (auto* error = std::get_if<QuotaError>(&windows)) return outcome.failure(error->message);
    return outcome.success(std::move(std::get<std::vector<AIQuota::Window>>(windows)), now);
}

// No tool is run here. On success readAt is the date of the found record, not now, so readAt can
// be older than triedAt.
std::optional<Provider> askCodex(const std::optional<Provider>& old, const Sources& sources,
                                 Date now) {
    static const std::string id = "codex";
    Outcomes outcome{id, old, now};
    std::error_code error;
    // The error_code overload turns an unreadable folder into "not found" instead of an exception.
    if (!fs::exists(sources.codexSessions, error))
        return outcome.notFound("Codex's sessions folder is not found");
    auto found = latestCodexLimits(sources.codexSessions);
    if (!found) return outcome.notFound("no rate limits in Codex's recent sessions");
    return outcome.success(std::move(found->first), found->second);
}

// A missing or undecodable file gives an empty list, which refresh treats as nothing stored yet.
std::vector<Provider> decoded(const fs::path& file) {
    auto quota = BrennStore::readJSON<AIQuota>(file);
    return quota ? std::move(quota->providers) : std::vector<Provider>{};
}

} // namespace

Absent& Absent::shared() {
    static Absent absent;
    return absent;
}

std::optional<Date> Absent::at(const std::string& id) const {
    // The lock is needed because Sources may be used from any thread and the map is shared per
    // process.
    std::lock_guard guard(lock_);
    auto it = at_.find(id);
    if (it == at_.end()) return std::nullopt;
    return it->second;
}

void Absent::set(const std::string& id, Date date) {
    std::lock_guard guard(lock_);
    at_[id] = date;
}

void Absent::remove(const std::string& id) {
    std::lock_guard guard(lock_);
    at_.erase(id);
}

Place Place::standard() {
    return {BrennStore::folder(), &Absent::shared()};
}

fs::path Place::historyFile() const {
    return AIQuotaHistory::fileURL(folder);
}

fs::path fileURL() {
    return Place::standard().quotaFile();
}

std::vector<Provider> load(const Place& place) {
    return decoded(place.quotaFile());
}

int providerRank(const std::string& id) {
    if (id == "claude") return 0;
    if (id == "codex") return 1;
    if (id == "agy") return 2;
    return 99;
}

// The base time is the stored record's triedAt, else the time Absent recorded. An id is due when
// there is no base, when the base is at least maxAge old, or when the base is more than clockSlack
// in the future. With maxAge 300 and base 1000: now 1200 is not due, now 1300 is due, and now 900
// is due because 1000 > 960.
std::vector<std::string> dueProviders(const std::vector<Provider>& stored,
                                      const std::vector<std::string>& ids, const Sources& sources,
                                      double maxAge, const Absent& absent) {
    std::vector<std::string> due;
    Date now = sources.now();
    for (const auto& id : ids) {
        std::optional<Date> base;
        auto it = std::find_if(stored.begin(), stored.end(),
                               [&](const Provider& p) { return p.id == id; });
        if (it != stored.end() && it->triedAt)
            base = it->triedAt;
        else
            base = absent.at(id);
        if (!base || now - *base >= maxAge || *base > now + clockSlack) due.push_back(id);
    }
    return due;
}

// An unknown id gives nothing, which refresh records as absent.
std::optional<Provider> ask(const std::string& id, const std::optional<Provider>& old,
                            const Sources& sources) {
    Date now = sources.now();
    if (id == "claude")
        return askTool(id, {"-p", "/usage", "--output-format", "json", "--no-session-persistence"},
                       old, sources, now);
    if (id == "agy") return askTool(id, {"-p", "/usage"}, old, sources, now);
    if (id == "codex") return askCodex(old, sources, now);
    return std::nullopt;
}

std::vector<Provider> refresh(const std::vector<std::string>& ids, const Sources& sources,
                              double maxAge, const Place& place) {
    // The first check runs without the lock, so a call with nothing due creates no folder and
    // takes no lock.
    Absent& absent = place.absent ? *place.absent : Absent::shared();
    if (dueProviders(decoded(place.quotaFile()), ids, sources, maxAge, absent).empty())
        return decoded(place.quotaFile());
    // The folder must exist before the lock file can be created in it.
    platform::createFolders(place.folder);
    // One refresh at a time across the family; a refresh that finds it taken does not wait.
    platform::FileLock lock(place.lockFile(), 0644, false);
    if (!lock.held()) return decoded(place.quotaFile());

    // The file is reread under the lock because another process may have written it after the
    // first check. Due ids are then recomputed from this copy, so ids just refreshed elsewhere are
    // skipped.
    auto working = decoded(place.quotaFile());
    const auto asRead = working;
    for (const auto& id : dueProviders(working, ids, sources, maxAge, absent)) {
        auto old = AIQuota::provider(id, working);
        auto asked = ask(id, old, sources);
        // The old record goes before the new one is pushed, so each id keeps at most one record.
        // When the ask gives nothing, the id stays without a record.
        std::erase_if(working, [&](const Provider& p) { return p.id == id; });
        if (asked) {
            working.push_back(*asked);
            AIQuotaHistory::append(*asked, sources.now(), place.historyFile());
            absent.remove(id);
        } else {
            absent.set(id, sources.now());
        }
    }
    // New records were appended at the end; this restores the rank order, and ties keep their
    // relative order.
    std::stable_sort(working.begin(), working.end(), [](const Provider& a, const Provider& b) {
        return providerRank(a.id) < providerRank(b.id);
    });
    // Writes only when the list differs from what was read, so unchanged calls leave the file
    // untouched.
    if (working != asRead) BrennStore::writeJSON(AIQuota{working}, place.quotaFile());
    return working;
}

} // namespace ulmar::AIQuotaReader
