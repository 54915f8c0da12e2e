/*
 * Tests the parts of AIQuotaReader that touch the system. runTool runs shell scripts written into
 * temporary folders, findTool searches fixed folders under a given home, and latestCodexLimits
 * searches a Codex session tree for the newest rate-limit record. The on-disk tests build real
 * files with chosen modification times. The counting tests give latestCodexLimits an in-memory
 * SessionFiles whose list, date and read callbacks log every access, so they can bound how much of
 * a large tree a search touches.
 */
#include "BrennCore/Quota/AIQuotaReader.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace ulmar;
using test::ScopedEnv;
using namespace ulmar::AIQuotaReader;
namespace fs = std::filesystem;

namespace {

Date at(const char* iso) {
    return *parseIso8601(iso);
}

// Writes a /bin/sh script and sets its mode; 0644 leaves it non-executable.
fs::path script(const test::TempFolder& tmp, const std::string& name, const std::string& body,
                mode_t mode = 0755) {
    auto path = tmp.write(name, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), mode);
    return path;
}

} // namespace

TEST(AIQuotaSources, RunToolInItsFolderWithItsEnvironment) {
    test::TempFolder tmp;
    // HOME shapes the PATH runTool builds. The two ANTHROPIC variables must be removed from the
    // tool's environment, and an unrelated one kept.
    ScopedEnv home("HOME", (tmp / "home").string());
    ScopedEnv secret("ANTHROPIC_API_KEY", "secret");
    ScopedEnv base("ANTHROPIC_BASE_URL", "http://x");
    ScopedEnv kept("ULMAR_TEST_KEPT", "kept");
    // The script prints its working folder, PATH, the two removed variables with "gone" as the
    // fallback, the kept variable and its arguments, writes noise to stderr, and exits 3.
    auto tool = script(tmp, "tool",
                       "pwd -P; echo \"$PATH\"; echo \"${ANTHROPIC_API_KEY-gone}"
                       "${ANTHROPIC_BASE_URL-gone}\"; echo \"$ULMAR_TEST_KEPT\"; echo \"$@\"; "
                       "echo noise >&2; exit 3");
    // The folder does not exist beforehand and exists afterwards, so runTool creates it. pwd -P
    // resolves symlinks, which is why the comparison uses the canonical path.
    auto folder = tmp / "data/quota-run";
    auto result = runTool(tool.string(), {"-p", "/usage"}, 10, folder);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 3);
    // Only stdout is captured. PATH is rebuilt from home's .local/bin and fixed system folders,
    // not inherited, and a nonzero status is still a result.
    EXPECT_EQ(result->output, fs::canonical(folder).string() + "\n" + (tmp / "home").string() +
                                  "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:"
                                  "/usr/sbin:/sbin\ngonegone\nkept\n-p /usage\n");
}

TEST(AIQuotaSources, RunToolGivesNothingForAToolThatDoesNotAnswer) {
    test::TempFolder tmp;
    struct Case {
        const char* name;
        std::string body;
    };
    // Each tool hangs in a different way; with a 0.5 s limit, each must give nothing within 4 s.
    const Case cases[] = {
        {"endless output", "yes"},
        {"a child keeps the output open", "echo '{}'; sleep 30 & exit 0"},
        {"closes its output and hangs", "echo '{}'; exec >&-; sleep 30"},
        {"ignores the termination request", "trap '' TERM; echo '{}'; while :; do sleep 1; done"},
    };
    for (const auto& c : cases) {
        auto tool = script(tmp, "tool", c.body);
        auto started = std::chrono::steady_clock::now();
        auto result = runTool(tool.string(), {}, 0.5, tmp / "run");
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(result) << c.name;
        EXPECT_LT(took, std::chrono::seconds(4)) << c.name;
    }
    // A path that does not exist and a file without execute permission both give nothing.
    EXPECT_FALSE(runTool((tmp / "missing").string(), {}, 5, tmp / "run"));
    EXPECT_FALSE(runTool(script(tmp, "plain", "exit 0", 0644).string(), {}, 5, tmp / "run"));
}

TEST(AIQuotaSources, RunToolPassesBytesOnAndBoundsThem) {
    test::TempFolder tmp;
    // Output bytes, including a NUL, come back unchanged.
    auto binary =
        runTool(script(tmp, "bin", R"(printf '\377\376\000x')").string(), {}, 10, tmp / "run");
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->output, std::string("\xff\xfe\0x", 4));

    // The output of 3,000,000 bytes is capped at exactly outputLimit, yet the run still ends
    // normally with status 0.
    auto large =
        runTool(script(tmp, "large", "head -c 3000000 /dev/zero").string(), {}, 20, tmp / "run");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 0);
    EXPECT_EQ(large->output.size(), outputLimit);
}

TEST(AIQuotaSources, FindToolLooksOnlyInItsFolders) {
    test::TempFolder tmp;
    auto home = tmp / "home";
    // The script in elsewhere is reachable through PATH, so failing to find it shows that PATH is
    // not used.
    ScopedEnv path("PATH", (tmp / "elsewhere").string() + ":" + std::getenv("PATH"));
    script(tmp, "elsewhere/ulmar-quota-tool", "exit 0");
    EXPECT_FALSE(findTool("ulmar-quota-tool", home)) << "the inherited PATH is not searched";

    // A non-executable file and a folder with the tool's name are passed over, so the search goes
    // on to .npm-global/bin.
    script(tmp, "home/.local/bin/ulmar-quota-tool", "exit 0", 0644); // not executable
    fs::create_directories(home / ".claude/local/ulmar-quota-tool"); // a folder
    script(tmp, "home/.npm-global/bin/ulmar-quota-tool", "exit 0");
    EXPECT_EQ(findTool("ulmar-quota-tool", home),
              (home / ".npm-global/bin/ulmar-quota-tool").string());
    script(tmp, "home/.claude/local/ulmar-other", "exit 0");
    EXPECT_EQ(findTool("ulmar-other", home), (home / ".claude/local/ulmar-other").string());
}

namespace {

// Builds one JSONL record with a 300-minute primary window; a null timestamp leaves the record
// without a moment of its own.
std::string record(const char* timestamp, int used) {
    std::string stamp = timestamp ? std::string(R"("timestamp":")") + timestamp + "\"," : "";
    return "{" + stamp + R"("payload":{"rate_limits":{"primary":{"used_percent":)" +
           std::to_string(used) + R"(,"window_minutes":300}}}})" + "\n";
}

// Sets both the access and modification times to the given moment, in whole seconds.
void writeSession(const test::TempFolder& tmp, const std::string& relative,
                  const std::string& content, Date modified) {
    auto path = tmp.write("sessions/" + relative, content);
    timespec times[2] = {{static_cast<time_t>(modified.secondsSince1970), 0},
                         {static_cast<time_t>(modified.secondsSince1970), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Shows the first window's remaining percent and the moment the search chose.
std::string describe(const std::optional<std::pair<std::vector<AIQuota::Window>, Date>>& found) {
    if (!found) return "nothing";
    return std::to_string(found->first.at(0).remaining) + " at " + iso8601Text(found->second);
}

} // namespace

TEST(AIQuotaSources, CodexSearchOnDisk) {
    test::TempFolder tmp;
    auto sessions = tmp / "sessions";
    EXPECT_EQ(describe(latestCodexLimits(sessions)), "nothing") << "no folder";
    fs::create_directories(sessions);
    EXPECT_EQ(describe(latestCodexLimits(sessions)), "nothing") << "no day folders";

    // The three newest days hold no record; an older day's record is not looked for.
    Date t = at("2026-03-10T12:00:00Z");
    writeSession(tmp, "2026/02/28/old.jsonl", record("2026-02-28T10:00:00Z", 1), t);
    writeSession(tmp, "2026/03/07/a.jsonl", "{}\n", t);
    writeSession(tmp, "2026/03/06/a.jsonl", "{}\n", t);
    writeSession(tmp, "2026/03/08/a.jsonl", record("2026-03-08T10:00:00Z", 2), t);
    writeSession(tmp, "2026/03/08/b.json", record("2026-03-08T10:00:00Z", 3), t);
    EXPECT_EQ(describe(latestCodexLimits(sessions)), "98 at 2026-03-08T10:00:00Z");
    fs::remove(sessions / "2026/03/08/a.jsonl");
    EXPECT_EQ(describe(latestCodexLimits(sessions)), "nothing");

    // Within the newest day the latest record wins, and one without its own time takes the
    // file's.
    writeSession(tmp, "2026/03/10/a.jsonl", record("2026-03-10T11:00:00Z", 10), t);
    // b has no timestamp, so it takes its file's time, t - 1800 = 11:30Z. That is later than a's
    // 11:00Z, so b wins, and its 20 used gives 80.
    writeSession(tmp, "2026/03/10/b.jsonl", record(nullptr, 20), t - 1800);
    EXPECT_EQ(describe(latestCodexLimits(sessions)), "80 at 2026-03-10T11:30:00Z");
    // Hidden entries, a pipe and a folder named like a session are passed over.
    writeSession(tmp, "2026/03/10/.hidden.jsonl", record(nullptr, 30), t + 60);
    writeSession(tmp, ".2099/01/01/a.jsonl", record(nullptr, 40), t + 60);
    ASSERT_EQ(mkfifo((sessions / "2026/03/10/pipe.jsonl").c_str(), 0644), 0);
    fs::create_directories(sessions / "2026/03/10/folder.jsonl");
    EXPECT_EQ(describe(latestCodexLimits(sessions)), "80 at 2026-03-10T11:30:00Z");

    // Only the last 512 KiB of a file is read.
    std::string filler(600 * 1024, ' ');
    filler.back() = '\n';
    writeSession(tmp, "2026/03/10/c.jsonl", record("2026-03-10T11:59:00Z", 50) + filler, t + 3600);
    EXPECT_EQ(describe(latestCodexLimits(sessions)), "80 at 2026-03-10T11:30:00Z");
    writeSession(tmp, "2026/03/10/c.jsonl", filler + record("2026-03-10T11:59:00Z", 50), t + 3600);
    EXPECT_EQ(describe(latestCodexLimits(sessions)), "50 at 2026-03-10T11:59:00Z");
}

namespace {

// An in-memory session tree that counts what the search touches.
struct CountingTree {
    // folders maps each folder to its children, files maps each file to its modification date and
    // content, and listed, dated and read log each callback call.
    std::map<fs::path, std::vector<fs::path>> folders;
    std::map<fs::path, std::pair<Date, std::string>> files;
    std::vector<fs::path> listed, dated, read;

    // Walks up from the file, adding each path once under its parent and stopping below /s. The
    // parent comparison guards against looping at the root.
    void addFile(const fs::path& file, Date modified, std::string content) {
        for (fs::path p = file; p.has_parent_path() && p != p.parent_path(); p = p.parent_path()) {
            auto& children = folders[p.parent_path()];
            if (std::find(children.begin(), children.end(), p) == children.end())
                children.push_back(p);
            if (p.parent_path() == "/s") break;
        }
        files[file] = {modified, std::move(content)};
    }

    SessionFiles access() {
        // Children come back in descending name order, so with zero-padded names the newest year,
        // month and day come first.
        return {[this](const fs::path& folder) {
                    listed.push_back(folder);
                    auto children = folders[folder];
                    std::sort(children.rbegin(), children.rend());
                    return children;
                },
                [this](const fs::path& file) -> std::optional<Date> {
                    dated.push_back(file);
                    auto it = files.find(file);
                    if (it == files.end()) return std::nullopt;
                    return it->second.first;
                },
                [this](const fs::path& file, std::size_t limit) -> std::optional<std::string> {
                    read.push_back(file);
                    EXPECT_EQ(limit, codexTailBytes);
                    return files.at(file).second;
                }};
    }
};

std::string dayPath(int year, int month, int day) {
    char text[32];
    std::snprintf(text, sizeof text, "/s/%04d/%02d/%02d", year, month, day);
    return text;
}

} // namespace

TEST(AIQuotaSources, CodexSearchDoesNotWalkOldDays) {
    CountingTree tree;
    Date t = at("2026-03-10T12:00:00Z");
    // 8 years × 12 months × 28 days × 5 files = 13,440 files, all with the same time and a usable
    // record.
    for (int year = 2019; year <= 2026; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 28; ++day)
                for (int file = 0; file < 5; ++file)
                    tree.addFile(dayPath(year, month, day) + "/f" + std::to_string(file) + ".jsonl",
                                 t, record("2026-03-10T12:00:00Z", 1));
    ASSERT_GT(tree.files.size(), 10000u);
    auto found = latestCodexLimits("/s", tree.access());
    ASSERT_TRUE(found);
    // The newest day here is 2026/12/28. Its five files are dated, and once the first one read
    // gives a record at t, the others are no newer and stay unread.
    EXPECT_EQ(tree.listed.size(), 4u) << "root, newest year, newest month, newest day";
    EXPECT_EQ(tree.dated.size(), 5u);
    EXPECT_EQ(tree.read.size(), 1u) << "files not newer than the best record stay closed";
}

TEST(AIQuotaSources, CodexSearchOpensAtMostTwelveFiles) {
    CountingTree tree;
    Date t = at("2026-03-10T12:00:00Z");
    // No file holds a record. On day 10, f0 is newest at t and each later file is 60 s older; each
    // earlier day is a further 86400 s older.
    for (int day = 8; day <= 10; ++day)
        for (int file = 0; file < 10; ++file)
            tree.addFile(dayPath(2026, 3, day) + "/f" + std::to_string(file) + ".jsonl",
                         t - file * 60 - (10 - day) * 86400, "{\"no\":\"record\"}\n");
    EXPECT_FALSE(latestCodexLimits("/s", tree.access()));
    EXPECT_EQ(tree.read.size(), 12u);
    EXPECT_EQ(tree.listed.size(), 6u) << "root, year, month and three days";
    // The newest first: all of the newest day, then the newest two of the day before.
    EXPECT_EQ(tree.read[0], dayPath(2026, 3, 10) + "/f0.jsonl");
    // The twelfth file read is day 9's second newest, f1, after all ten files of day 10 and day
    // 9's f0.
    EXPECT_EQ(tree.read[11], dayPath(2026, 3, 9) + "/f1.jsonl");
}
