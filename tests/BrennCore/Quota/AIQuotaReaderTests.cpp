/*
 * Drives AIQuotaReader::refresh end to end with fake tools. The Reader fixture hands out Sources
 * whose run lambda logs each command line and returns a canned ToolOutput by program name, whose
 * find lambda reports /tools/<name> for names that have an answer, and whose clock moves only when
 * a test advances it. Each refresh is judged by what it returns and by what it leaves in the
 * Place: the quota file, the history file, the lock file and the Absent memory. The tests cover
 * when a provider is due, how failures and missing tools keep the last good reading, unknown and
 * foreign entries, an undecodable file, a lock held by another process, and a real script that
 * keeps its output open.
 */
#include "BrennCore/Quota/AIQuotaReader.h"

#include "BrennCore/Quota/AIQuotaHistory.h"
#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Clock.h"
#include "Support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;
using namespace ulmar::AIQuotaReader;
using Kind = AIQuota::Window::Kind;
using Window = AIQuota::Window;
using Provider = AIQuota::Provider;
namespace fs = std::filesystem;

namespace {

Date at(const char* iso) {
    return *parseIso8601(iso);
}

// The claude reply the fake run returns by default: a JSON result whose text holds three usage
// lines, two of them with reset moments.
const char* claudeAnswer =
    R"({"type":"result","is_error":false,"result":"Current session: 12% used, resets 3pm )"
    R"((Europe/Paris)\nCurrent week (all models): 40% used\nCurrent week (large models): 75.5% )"
    R"x(used, resets Mar 12 at 9am (Europe/Paris)"})x";
// Two models: Gemini Pro, on the first line, forms the main group and Gemini Flash a labelled one,
// giving the three windows checked after a failure clears.
const char* agyAnswer = "Gemini Pro\tFive hour limit remaining\t87.5%\t2026-03-10T20:00:00Z\n"
                        "Gemini Pro\tWeekly limit remaining\t50%\n"
                        "Gemini Flash\tWeekly limit remaining\t90%\t2026-03-15T00:00:00Z\n";
// Codex is never run. The constructor writes this record under codex/2026/03/10, the folder the
// sources point Codex at.
const char* codexRecord =
    R"({"timestamp":"2026-03-10T14:58:12.345Z","type":"event_msg","payload":{"type":)"
    R"("token_count","rate_limits":{"primary":{"used_percent":20.4,"window_minutes":300,)"
    R"("resets_at":1773162000.5},"secondary":{"used_percent":61,"window_minutes":10080,)"
    R"("resets_at":1773600000}}}})"
    "\n";

// The tools as a refresh sees them: answers by program name, a clock that moves when told.
struct Reader : ::testing::Test {
    test::TempFolder tmp;
    Absent absent;
    Place place{tmp / "data", &absent};
    // The clock starts three quarters of a second past 15:00Z, so readings carry a fraction of a
    // second that the stored files drop.
    ManualClock clock{Date{at("2026-03-10T15:00:00Z").secondsSince1970 + 0.75}};
    // A name mapped to nullopt is found but yields no output, which refresh reports as not
    // answering within its limit.
    std::map<std::string, std::optional<ToolOutput>> answers; // a missing name is not installed
    // Each run is recorded as path, arguments and limit in whole seconds, so tests can check both
    // what was asked and how often.
    std::vector<std::string> runs;

    Reader() {
        answers["claude"] = ToolOutput{0, claudeAnswer};
        answers["agy"] = ToolOutput{0, agyAnswer};
        tmp.write("codex/2026/03/10/rollout.jsonl", codexRecord);
    }

    // find gives nullopt for any name missing from answers, and run looks the answer up by file
    // name with at, so run expects only paths that find produced.
    Sources sources() {
        return {[this](const std::string& path, const std::vector<std::string>& arguments,
                       double limit) -> std::optional<ToolOutput> {
                    std::string line = path;
                    for (const auto& a : arguments)
                        line += " " + a;
                    runs.push_back(line + " (" + std::to_string(static_cast<int>(limit)) + " s)");
                    return answers.at(fs::path(path).filename());
                },
                [this](const std::string& name) -> std::optional<std::string> {
                    if (!answers.count(name)) return std::nullopt;
                    return "/tools/" + name;
                },
                tmp / "codex", [this] { return clock.now(); }};
    }

    // maxAge defaults to 900 seconds, the age below which a stored reading is not asked for again.
    std::vector<Provider> refresh(std::vector<std::string> ids, double maxAge = 900) {
        return AIQuotaReader::refresh(ids, sources(), maxAge, place);
    }

    std::string stored() { return test::readText(place.quotaFile()); }
    // Writes data/quota.json directly, bypassing refresh, to set up a prior file.
    void store(const std::string& text) { tmp.write("data/quota.json", text); }
};

std::vector<std::string> ids(const std::vector<Provider>& providers) {
    std::vector<std::string> list;
    for (const auto& p : providers)
        list.push_back(p.id);
    return list;
}

} // namespace

TEST_F(Reader, FirstRefreshStoresEveryToolInTheCommittedForm) {
    // Codex is read from its session folder rather than run, so only two commands appear, each
    // with the 40 s limit.
    auto providers = refresh(AIQuota::providerIDs());
    EXPECT_EQ(runs, (std::vector<std::string>{
                        "/tools/claude -p /usage --output-format json --no-session-persistence "
                        "(40 s)",
                        "/tools/agy -p /usage (40 s)"}));
    EXPECT_EQ(ids(providers), (std::vector<std::string>{"claude", "codex", "agy"}));
    // The byte-for-byte comparisons with the committed fixtures pin the written format.
    EXPECT_EQ(stored(), test::readText(ULMAR_FIXTURES_DIR "/quota/quota.json"));
    EXPECT_EQ(test::readText(place.historyFile()),
              test::readText(ULMAR_FIXTURES_DIR "/quota/quota-history-refresh.json"));
    EXPECT_TRUE(fs::exists(place.lockFile()));
    EXPECT_EQ(ids(load(place)), ids(providers));

    // Within the age limit nothing is asked and nothing written.
    runs.clear();
    // 899 s is one short of maxAge 900, so nothing is due.
    clock.advance(899);
    EXPECT_EQ(ids(refresh(AIQuota::providerIDs())), ids(providers));
    EXPECT_TRUE(runs.empty());

    // Asked again with the same answers and readings: the history gains nothing, so it is not
    // written (its extra space stays), although the readings carry a fraction of a second that
    // the file does not.
    tmp.write("data/quota-history.json", test::readText(place.historyFile()) + " ");
    // Back at the first moment with maxAge 0, both tools are due and the same readings are taken
    // again.
    clock.advance(-899);
    refresh(AIQuota::providerIDs(), 0);
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(test::readText(place.historyFile()).back(), ' ');
}

TEST_F(Reader, DueRule) {
    Date now = clock.now();
    // A provider's age is the clock minus its base date, and it is due when the age is at least
    // maxAge. With maxAge 100, claude, 100 s old, is due. codex and agy use their Absent moments,
    // 10 s and 50 s old, and are not. x, 30 s ahead of the clock, is not due even at 0, while y,
    // an hour ahead, is due at every age. z has no entry at all and is due.
    std::vector<Provider> stored{{"claude", {}, {}, {}, now - 100},
                                 {"codex", {}, {}, {}, std::nullopt},
                                 {"x", {}, {}, {}, now + 30},
                                 {"y", {}, {}, {}, now + 3600}};
    absent.set("agy", now - 50);
    absent.set("codex", now - 10);
    struct Case {
        double maxAge;
        std::vector<std::string> due;
    };
    const Case cases[] = {
        {0, {"claude", "codex", "agy", "y", "z"}},
        {100, {"claude", "y", "z"}},
        {101, {"y", "z"}},
    };
    std::vector<std::string> all{"claude", "codex", "agy", "x", "y", "z"};
    for (const auto& c : cases)
        EXPECT_EQ(dueProviders(stored, all, sources(), c.maxAge, absent), c.due) << c.maxAge;
}

TEST_F(Reader, AnUnknownIdIsDroppedAndRemembered) {
    // gemini is not a known provider id, so asking for it drops its stored entry rather than
    // running anything.
    store(R"({"providers":[{"id":"gemini","windows":[],"triedAt":"2026-03-01T00:00:00Z"}]})");
    EXPECT_TRUE(refresh({"gemini"}).empty());
    EXPECT_EQ(stored(), R"({"providers":[]})");
    // The drop is remembered in the Absent memory at the current moment.
    EXPECT_EQ(absent.at("gemini"), clock.now());

    // Remembered in this process: not asked until the age has passed, and nothing changes.
    store(R"({"providers":[]} )");
    clock.advance(899);
    refresh({"gemini"});
    EXPECT_EQ(stored(), R"({"providers":[]} )");
    EXPECT_FALSE(fs::exists(place.folder / "quota-history.json"));
}

TEST_F(Reader, OtherProvidersStayAndTheListIsRanked) {
    store(R"({"providers":[{"id":"other","windows":[]},{"id":"agy","windows":[]},)"
          R"({"id":"claude","windows":[]}]})");
    // Asking for an unknown id still rewrites the list in ranked order: claude before agy, then
    // "other", which is kept even though it was never asked for.
    refresh({"gemini"});
    EXPECT_EQ(stored(), R"({"providers":[{"id":"claude","windows":[]},{"id":"agy","windows":[]},)"
                        R"({"id":"other","windows":[]}]})");
    // Neither content nor order changed: not rewritten.
    store(stored() + " ");
    refresh({"gemini2"});
    EXPECT_EQ(stored().back(), ' ');
}

TEST_F(Reader, FailuresKeepTheLastGoodReading) {
    refresh({"claude", "agy"});
    // good holds the readings that every failure below must leave untouched.
    auto good = load(place);
    ASSERT_EQ(good.size(), 2u);

    struct Case {
        const char* tool;
        std::optional<ToolOutput> answer;
        const char* error;
    };
    // A nullopt answer reads as no answer within 40 s. A nonzero status gives "exited" with that
    // status, even when the output is usable. Otherwise the parser's error is stored, including
    // the text of a claude is_error result.
    const Case cases[] = {
        {"claude", std::nullopt, "claude did not answer in 40 s"},
        {"claude", ToolOutput{1, claudeAnswer}, "claude exited 1"},
        {"claude", ToolOutput{-9, ""}, "claude exited -9"},
        {"claude", ToolOutput{0, ""}, "not JSON"},
        {"claude",
         ToolOutput{0, "\x7f"
                       "ELF\x01\x02"},
         "not JSON"},
        {"claude", ToolOutput{0, R"({"result":"Текущая сессия: 12%"})"},
         "no usage lines in the answer"},
        {"claude", ToolOutput{0, R"({"is_error":true,"result":"Rate limited"})"}, "Rate limited"},
        {"agy", std::nullopt, "agy did not answer in 40 s"},
        {"agy", ToolOutput{2, agyAnswer}, "agy exited 2"},
        {"agy", ToolOutput{0, "\xff\xfe binary \x00 garbage"}, "no limit lines in the answer"},
    };
    for (const auto& c : cases) {
        // Each round moves 1000 s, more than maxAge, so the tool is due every time.
        clock.advance(1000);
        answers[c.tool] = c.answer;
        auto providers = refresh({c.tool});
        auto p = AIQuota::provider(c.tool, providers);
        ASSERT_TRUE(p) << c.error;
        EXPECT_EQ(p->error, c.error);
        EXPECT_EQ(p->triedAt, clock.now()) << c.error;
        auto before = AIQuota::provider(c.tool, good);
        // The error and triedAt change, but windows and readAt stay as in good.
        EXPECT_EQ(p->windows, before->windows) << c.error;
        EXPECT_EQ(p->readAt, before->readAt) << c.error;
    }
    // A failure counts as an ask: not due again until the age has passed.
    runs.clear();
    // The last loop round set triedAt. 899 s later agy is not due; at exactly 900 s it is.
    clock.advance(899);
    refresh({"agy"});
    EXPECT_TRUE(runs.empty());
    clock.advance(1);
    refresh({"agy"});
    EXPECT_EQ(runs.size(), 1u);

    // Invalid UTF-8 around a good line still reads; a success clears the error.
    answers["agy"] = ToolOutput{0, std::string("\xff\n") + agyAnswer + "\xc3"};
    clock.advance(1000);
    auto agy = AIQuota::provider("agy", refresh({"agy"}));
    EXPECT_FALSE(agy->error);
    EXPECT_EQ(agy->windows.size(), 3u);
    EXPECT_EQ(agy->readAt, clock.now());
}

TEST_F(Reader, MissingTools) {
    // Without an answer, find reports claude as missing; without the folder, Codex has no
    // sessions.
    answers.erase("claude");
    fs::remove_all(tmp / "codex");
    // Never read: nothing is stored for them, and the missing-tool memory holds the moment.
    EXPECT_TRUE(refresh({"claude", "codex"}).empty());
    EXPECT_EQ(absent.at("claude"), clock.now());
    EXPECT_EQ(absent.at("codex"), clock.now());

    // Read before: the last reading stays with the reason.
    store(R"({"providers":[{"id":"claude","readAt":"2026-03-09T10:00:00Z","windows":)"
          R"([{"kind":"week","remaining":7}]},{"id":"codex","readAt":"2026-03-09T10:00:00Z",)"
          R"("windows":[]}]})");
    auto providers = refresh({"claude", "codex"}, 0);
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0].error, "claude is not found");
    EXPECT_EQ(providers[0].windows, (std::vector<Window>{Window(Kind::week, {}, 7, {})}));
    EXPECT_EQ(providers[1].error, "Codex's sessions folder is not found");
    // Once a stored reading carries the reason, the Absent memory no longer holds claude.
    EXPECT_FALSE(absent.at("claude"));

    fs::create_directories(tmp / "codex/2026/03/10");
    // A session file with no rate limits gives a different error from a missing folder.
    // providers[1] is codex because claude's stored entry is still returned first.
    tmp.write("codex/2026/03/10/empty.jsonl", "{}\n");
    providers = refresh({"codex"}, 0);
    EXPECT_EQ(providers[1].error, "no rate limits in Codex's recent sessions");
}

TEST_F(Reader, AnUndecodableFileIsRebuilt) {
    // "month" is not a kind the decoder knows, so load rejects the whole file and returns an empty
    // list.
    store(R"({"providers":[{"id":"agy","windows":[{"kind":"month","remaining":5}]}]})");
    EXPECT_TRUE(load(place).empty());
    auto providers = refresh({"claude"});
    EXPECT_EQ(ids(providers), std::vector<std::string>{"claude"});
    EXPECT_EQ(ids(load(place)), std::vector<std::string>{"claude"});

    // A pipe in its place neither blocks the reader nor survives the next write.
    fs::remove(place.quotaFile());
    // Opening a FIFO for reading would wait for a writer. load must return empty at once instead,
    // and the next write must replace the pipe with a regular file.
    ASSERT_EQ(mkfifo(place.quotaFile().c_str(), 0644), 0);
    EXPECT_TRUE(load(place).empty());
    refresh({"claude"}, 0);
    EXPECT_TRUE(fs::is_regular_file(place.quotaFile()));
    EXPECT_EQ(ids(load(place)), std::vector<std::string>{"claude"});
}

// A clock set back must not keep a provider from being asked for days.
TEST_F(Reader, ABaseDateFarAheadOfTheClockIsDue) {
    // After this refresh, claude's base is the current moment. Moving the clock back two days puts
    // that base two days ahead, which counts as due.
    refresh({"claude"});
    runs.clear();
    clock.advance(-2 * 86400);
    refresh({"claude"});
    EXPECT_EQ(runs.size(), 1u);
    // A few seconds ahead is an ordinary base date.
    runs.clear();
    // The base is now the moment two days back. 30 s earlier, it is only 30 s ahead and not due.
    clock.advance(-30);
    refresh({"claude"});
    EXPECT_TRUE(runs.empty());
}

TEST_F(Reader, AHeldLockReturnsTheStoredListAtOnce) {
    store(R"({"providers":[{"id":"claude","windows":[]}]})");
    fs::create_directories(place.folder);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    // The child takes the exclusive flock, reports 'y' through ready, then blocks reading release
    // until the parent closes its write end, which ends the read with end of file. _exit skips the
    // atexit handlers and stdio buffers inherited from the test process.
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        int fd = open(place.lockFile().c_str(), O_RDWR | O_CREAT, 0644);
        char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        if (read(release[0], &byte, 1) < 0) _exit(1); // until the parent closes its end
        _exit(0);
    }
    // Closing the unused ends lets the child's read see end of file once release[1] is closed.
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    // Waiting for 'y' guarantees the lock is held before refresh runs.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    // Even with maxAge 0, a held lock makes refresh return the stored list as it is: no tool runs
    // and the file stays unchanged.
    auto providers = refresh(AIQuota::providerIDs(), 0);
    EXPECT_EQ(ids(providers), std::vector<std::string>{"claude"});
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(stored(), R"({"providers":[{"id":"claude","windows":[]}]})");

    // Closing the write end lets the child exit, which frees the flock.
    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    refresh(AIQuota::providerIDs(), 0);
    EXPECT_EQ(runs.size(), 2u) << "the lock is free again";
}

// The whole path with a real tool that answers and then leaves a child holding its output.
TEST_F(Reader, AToolHoldingItsOutputOpenEndsAsNoAnswer) {
    // A first refresh with the fake tools stores three claude windows to fall back on.
    refresh({"claude"});
    // The script prints the answer, then leaves a background sleep holding its stdout open.
    auto tool = tmp.write("bin/claude", std::string("#!/bin/sh\nprintf '%s\\n' '") + claudeAnswer +
                                            "'\nsleep 30 &\nexit 0\n");
    chmod(tool.c_str(), 0755);
    Sources real = sources();
    // The real runTool with a 0.5 s limit replaces the fake. The limit refresh passes is ignored
    // here, so the error still names 40 s.
    real.run = [&](const std::string& path, const std::vector<std::string>& arguments, double) {
        return runTool(path, arguments, 0.5, tmp / "run");
    };
    real.find = [&](const std::string&) { return tool.string(); };
    clock.advance(1000);
    auto providers = AIQuotaReader::refresh({"claude"}, real, 900, place);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].error, "claude did not answer in 40 s");
    EXPECT_EQ(providers[0].windows.size(), 3u);
}
