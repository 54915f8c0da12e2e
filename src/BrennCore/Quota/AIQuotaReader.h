#pragma once

#include "BrennCore/Quota/AIQuota.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::AIQuotaReader {

/// What a finished tool run gives: its exit status and its standard output.
struct ToolOutput {
    std::int32_t status = 0;
    std::string output;
};

/// The four sources of one refresh; each may be called from any thread.
struct Sources {
    /// Runs a program (path, arguments, time limit in seconds); nothing when it could not be
    /// started or outlived its limit.
    std::function<std::optional<ToolOutput>(const std::string&, const std::vector<std::string>&,
                                            double)>
        run;
    /// The absolute path of an executable of that name, or nothing.
    std::function<std::optional<std::string>(const std::string&)> find;
    std::filesystem::path codexSessions;
    std::function<Date()> now;

    /// runTool, findTool, ~/.codex/sessions and the system clock; made on first use.
    static const Sources& standard();
};

/// Per-process memory of the ids whose last ask gave no provider at all, and when.
class Absent {
public:
    static Absent& shared();

    std::optional<Date> at(const std::string& id) const;
    void set(const std::string& id, Date date);
    void remove(const std::string& id);

private:
    mutable std::mutex lock_;
    std::map<std::string, Date> at_;
};

/// Where a refresh keeps its files and its memory; the data folder and the shared memory unless
/// a test gives its own.
struct Place {
    std::filesystem::path folder;
    Absent* absent = nullptr;

    static Place standard();
    std::filesystem::path quotaFile() const { return folder / "quota.json"; }
    std::filesystem::path lockFile() const { return folder / "quota.lock"; }
    std::filesystem::path historyFile() const;
};

inline constexpr double toolTimeLimit = 40;
/// A base date further than this past the current moment is from a clock set back: the id is
/// due, so a wrong clock cannot hold the quota still for days.
inline constexpr double clockSlack = 60;

/// quota.json in the data folder.
std::filesystem::path fileURL();

/// The stored providers; empty when quota.json is missing or does not decode. Takes no lock.
std::vector<AIQuota::Provider> load(const Place& place = Place::standard());

/// Asks every due id, one refresh at a time across the family's processes (a refresh that
/// finds quota.lock held returns the stored list at once), and returns the providers as stored.
std::vector<AIQuota::Provider> refresh(const std::vector<std::string>& ids, const Sources& sources,
                                       double maxAge, const Place& place = Place::standard());

/// The given ids whose last ask is at least `maxAge` seconds old, in the given order.
std::vector<std::string> dueProviders(const std::vector<AIQuota::Provider>& stored,
                                      const std::vector<std::string>& ids, const Sources& sources,
                                      double maxAge, const Absent& absent = Absent::shared());

/// One ask of one tool: the new record, or nothing when the tool gave none.
std::optional<AIQuota::Provider>
ask(const std::string& id, const std::optional<AIQuota::Provider>& old, const Sources& sources);

/// claude 0, codex 1, agy 2, any other id 99.
int providerRank(const std::string& id);

// The standard sources.

/// The working folder of every tool run: quota-run in the data folder.
std::filesystem::path runFolder();

/// Runs a tool in `workingFolder` (created when missing) with the fixed PATH and without
/// ANTHROPIC_* variables. Its output must end and it must exit within the limit; at the limit
/// its group gets SIGTERM, then SIGKILL, and the run gives nothing. Output past `outputLimit`
/// bytes is read and dropped.
std::optional<ToolOutput> runTool(const std::string& path,
                                  const std::vector<std::string>& arguments, double timeLimit,
                                  const std::filesystem::path& workingFolder = runFolder());

inline constexpr std::size_t outputLimit = 1u << 20;

/// The folders searched for a tool, in order (never the inherited PATH).
std::vector<std::string> toolFolders(const std::filesystem::path& home);
/// The PATH a tool gets.
std::string toolPath(const std::filesystem::path& home);

/// The first executable file of that name in the tool folders.
std::optional<std::string> findTool(const std::string& name);
std::optional<std::string> findTool(const std::string& name, const std::filesystem::path& home);

/// The file access of the Codex search, replaceable so tests can count what it touches.
struct SessionFiles {
    /// A folder's entries without hidden ones, greatest name first.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)> list;
    std::function<std::optional<Date>(const std::filesystem::path&)> modified;
    /// The last `limit` bytes of a regular file (all of a shorter one); nothing when it does
    /// not open or is not a regular file.
    std::function<std::optional<std::string>(const std::filesystem::path&, std::size_t)> tail;

    static const SessionFiles& real();
};

inline constexpr std::size_t codexDayFolders = 3;
inline constexpr int codexFileLimit = 12;
inline constexpr std::size_t codexTailBytes = 524288;
/// Entries looked at in one folder; a folder holding more is read only this far.
inline constexpr std::size_t folderEntryLimit = 20000;

/// A folder's entries without hidden ones, greatest name first; empty when unreadable.
std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder);

/// The newest rate-limit record of the three most recent days of Codex's sessions.
std::optional<std::pair<std::vector<AIQuota::Window>, Date>>
latestCodexLimits(const std::filesystem::path& sessions,
                  const SessionFiles& files = SessionFiles::real());

} // namespace ulmar::AIQuotaReader
