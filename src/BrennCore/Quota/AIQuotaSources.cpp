/*
 * Supplies the standard Sources used by the quota reader. runTool runs a tool in its own folder,
 * with a fixed PATH, a time limit and an output limit. findTool looks for an executable in a fixed
 * list of folders rather than the inherited PATH. latestCodexLimits finds the newest rate-limit
 * record in Codex's dated session tree, touching files only through a SessionFiles.
 * SessionFiles::real binds that to the POSIX helpers in this file, and Sources::standard wires
 * runTool, findTool, the sessions folder and the system clock together once per process.
 */
#include "BrennCore/Quota/AIQuotaReader.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Clock.h"
#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/ProgramRunner.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmar::AIQuotaReader {

namespace fs = std::filesystem;

namespace {

// Time a tool gets to end after SIGTERM at its limit before SIGKILL.
constexpr double terminateGrace = 0.5;

std::optional<Date> modificationDate(const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return std::nullopt;
    // Uses the nanosecond part too, so files changed within the same second still order correctly.
    return Date::fromSeconds1970(static_cast<double>(st.st_mtim.tv_sec) +
                                 static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

std::optional<std::string> fileTail(const fs::path& file, std::size_t limit) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, which fstat then rejects as not regular.
    // O_CLOEXEC keeps the descriptor out of child processes.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        auto size = static_cast<std::uint64_t>(st.st_size);
        // Only the end is read. For a 600000-byte file with limit 524288, reading starts at offset
        // 75712 and takes 524288 bytes; a file under the limit is read from offset 0.
        auto offset = static_cast<off_t>(size > limit ? size - limit : 0);
        std::string data(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)), '\0');
        std::size_t got = 0;
        while (got < data.size()) {
            ssize_t n =
                pread(fd, data.data() + got, data.size() - got, offset + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // shrunk meanwhile, or a read error: what came so far
            got += static_cast<std::size_t>(n);
        }
        // Drops the unread zero bytes when the file ended early.
        data.resize(got);
        bytes = std::move(data);
    }
    close(fd);
    return bytes;
}

} // namespace

fs::path runFolder() {
    return BrennStore::folder() / "quota-run";
}

std::vector<std::string> toolFolders(const fs::path& home) {
    std::string h = home.string();
    // Searched in this order, and the first match wins, so a tool in ~/.local/bin shadows one in
    // /usr/local/bin.
    return {h + "/.local/bin", h + "/.claude/local", h + "/.npm-global/bin", "/opt/homebrew/bin",
            "/usr/local/bin"};
}

std::string toolPath(const fs::path& home) {
    return home.string() +
           "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
}

std::optional<ToolOutput> runTool(const std::string& path,
                                  const std::vector<std::string>& arguments, double timeLimit,
                                  const fs::path& workingFolder) {
    platform::createFolders(workingFolder);
    platform::RunOptions options;
    options.workingFolder = workingFolder.string();
    // PATH is replaced rather than inherited, and the ANTHROPIC_* entry has no value, so those
    // variables are left out of the tool's environment.
    options.environment = {{"PATH", toolPath(platform::homeFolder())},
                           {"ANTHROPIC_*", std::nullopt}};
    options.terminateGrace = terminateGrace;
    // Output beyond outputLimit does not fail the run; the header says the excess is read and
    // dropped. Standard error is not kept.
    options.outputWithinLimit = true;
    options.outputLimit = outputLimit;
    options.discardErrors = true;
    auto result = platform::runBounded(path, arguments, timeLimit, options);
    // Not started, stopped at the limit, or an end that could not be learnt: no answer.
    if (result.pid == 0 || result.timedOut || result.status < 0) return std::nullopt;
    return ToolOutput{result.status, std::move(result.output)};
}

std::optional<std::string> findTool(const std::string& name, const fs::path& home) {
    for (const auto& folder : toolFolders(home)) {
        std::string path = folder + "/" + name;
        struct stat st {};
        // The path must be a regular file that this process may execute. stat follows symlinks, so
        // a link to such a file also counts.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> findTool(const std::string& name) {
    return findTool(name, platform::homeFolder());
}

// Names are sorted by descending byte order, so zero-padded numeric folder names come newest
// first.
std::vector<fs::path> listFolder(const fs::path& folder) {
    std::vector<fs::path> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return entries;
    std::size_t seen = 0;
    while (const dirent* entry = readdir(dir)) {
        // Every entry counts toward the limit, hidden ones and "." and ".." included. The cut
        // happens before sorting, so a folder past the limit keeps whatever readdir gave first,
        // not the greatest names.
        if (++seen > folderEntryLimit) break;
        if (entry->d_name[0] == '.') continue;
        entries.push_back(folder / entry->d_name);
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() > b.filename().native();
    });
    return entries;
}

const SessionFiles& SessionFiles::real() {
    static const SessionFiles files{listFolder, modificationDate, fileTail};
    return files;
}

std::optional<std::pair<std::vector<AIQuota::Window>, Date>>
latestCodexLimits(const fs::path& sessions, const SessionFiles& files) {
    // Years, months and days are listed newest first and only as far as the newest days go.
    std::vector<fs::path> days;
    // Three day folders are gathered newest first. They may span months or years when the newest
    // month holds fewer than three days.
    for (const auto& year : files.list(sessions)) {
        for (const auto& month : files.list(year)) {
            for (const auto& day : files.list(month)) {
                days.push_back(day);
                if (days.size() == codexDayFolders) break;
            }
            if (days.size() == codexDayFolders) break;
        }
        if (days.size() == codexDayFolders) break;
    }

    std::optional<std::pair<std::vector<AIQuota::Window>, Date>> best;
    int opened = 0;
    for (const auto& day : days) {
        // Only .jsonl files with a readable modification time are considered.
        std::vector<std::pair<fs::path, Date>> candidates;
        for (const auto& entry : files.list(day))
            if (entry.extension() == ".jsonl")
                if (auto modified = files.modified(entry))
                    candidates.emplace_back(entry, *modified);
        // Newest modification first, so the most recent sessions are opened before the cap is
        // reached.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [file, modified] : candidates) {
            // The cap counts files opened across all days together, so at most twelve tails are
            // read per search.
            if (opened >= codexFileLimit) break;
            // A file modified no later than the best date found so far is skipped without opening.
            if (best && !(modified > best->second)) continue;
            ++opened;
            auto bytes = files.tail(file, codexTailBytes);
            if (!bytes) continue;
            auto record = AIQuota::parseCodexRecord(*bytes);
            if (!record) continue;
            // The record's own date is used when it has one, else the file's modification time.
            Date date = record->second.value_or(modified);
            if (!best || date > best->second) best = std::pair{std::move(record->first), date};
        }
        // Older days are read only when the newer ones gave no record at all.
        if (best) break;
    }
    return best;
}

const Sources& Sources::standard() {
    // Built once on first use; the lambdas call runTool and findTool with their default working
    // folder and home.
    static const Sources sources{
        [](const std::string& path, const std::vector<std::string>& arguments, double limit) {
            return runTool(path, arguments, limit);
        },
        [](const std::string& name) { return findTool(name); },
        platform::homeFolder() / ".codex" / "sessions",
        [] { return Clock::system().now(); },
    };
    return sources;
}

} // namespace ulmar::AIQuotaReader
