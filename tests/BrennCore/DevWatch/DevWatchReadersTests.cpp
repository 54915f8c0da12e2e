/*
 * Tests four readers: GitHubChecks runs a gh executable, parses its GraphQL answer into
 * pull-request check states and orders those needing attention; ListeningPorts reads socket tables
 * and file-descriptor links under a proc-style root, filters them into listening ports and signals
 * a listener; SimLedger shuts down a simulator through a tool; TestFlightWatches parses build
 * answers and updates watches stored in a JSON file. Tools are shell scripts written into a
 * TempFolder, the process tree comes from FakeProc, and each HTTP client is a lambda answering
 * requests. The only test that touches the real system is one that forks a real listener.
 */
#include "BrennCore/DevWatch/GitHubChecks.h"
#include "BrennCore/DevWatch/ListeningPorts.h"
#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/DevWatch/TestFlightWatches.h"
#include "Platform/ProcessInfo.h"

#include "Support/FakeProc.h"
#include "Support/TempFolder.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;
namespace fs = std::filesystem;
using State = PullRequestCheck::State;

namespace {

// A fixed moment passed to every reader, so reading times and watch times can be compared exactly.
const Date now{1'800'000'000};

// Writes a /bin/sh script and sets its permissions to owner read, write and execute only, so it
// can stand in for gh, simctl or any tool path.
fs::path tool(const test::TempFolder& folder, const std::string& name, const std::string& script) {
    auto path = folder.write(name, "#!/bin/sh\n" + script + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::string node(const std::string& fields) {
    return "{" + fields + "}";
}

// The fields every pull-request node shares; withRollup adds a single commit whose status rollup
// carries the given state.
const std::string base = R"("number":7,"title":"Fix","url":"https://github.com/o/r/pull/7",)"
                         R"("repository":{"nameWithOwner":"o/r"})";

std::string withRollup(const std::string& state) {
    return node(base + R"(,"commits":{"nodes":[{"commit":{"statusCheckRollup":{"state":")" + state +
                R"("}}}]})");
}

// Comma-joins the nodes into data.viewer.pullRequests.nodes, the shape that read and parse expect.
std::string answer(const std::vector<std::string>& nodes) {
    std::string joined;
    for (const auto& n : nodes)
        joined += (joined.empty() ? "" : ",") + n;
    return R"({"data":{"viewer":{"pullRequests":{"nodes":[)" + joined + "]}}}}";
}

} // namespace

// findGh returns the first candidate that is executable. a/gh exists without execute permission,
// so b/gh wins; when no candidate qualifies, the result is empty. ghCandidates puts
// ~/.local/bin/gh third and /usr/bin/gh last.
TEST(GitHubChecksReader, FindsTheFirstExecutableCandidate) {
    test::TempFolder places;
    auto second = tool(places, "b/gh", "exit 0");
    auto third = tool(places, "c/gh", "exit 0");
    places.write("a/gh", "not executable");
    EXPECT_EQ(GitHubChecks::findGh({places / "a/gh", second, third}), second.string());
    EXPECT_FALSE(GitHubChecks::findGh({places / "a/gh", places / "none"}));
    auto candidates = GitHubChecks::ghCandidates("/home/me");
    EXPECT_EQ(candidates[2], fs::path("/home/me/.local/bin/gh"));
    EXPECT_EQ(candidates.back(), fs::path("/usr/bin/gh"));
}

// Every failing script must yield an error string, no checks and the reading time. An HTTP 401 or
// an auth-login hint maps to signed-out. Otherwise the first non-blank stderr line is kept, cut to
// 120 characters, and blank stderr gives "gh failed". Output that is not a JSON object gives
// "unexpected answer".
TEST(GitHubChecksReader, EveryFailureIsAnErrorKey) {
    test::TempFolder tools;
    std::string longLine(300, 'x');
    struct Case {
        const char* name;
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {"signed out",
         "echo 'error: HTTP 401: Bad credentials (https://api.github.com)' >&2; exit 1",
         "signed-out"},
        {"asks to log in",
         "echo 'To get started with GitHub CLI, please run:  gh auth login' >&2; "
         "exit 4",
         "signed-out"},
        {"blank error lines", "printf '\\n  \\n' >&2; exit 1", "gh failed"},
        {"first non-empty line", "printf '\\r\\nfirst\\nsecond\\n' >&2; exit 1", "first"},
        {"long line cut", "echo " + longLine + " >&2; exit 1", std::string(120, 'x')},
        {"array answer", "echo '[]'", "unexpected answer"},
        {"not json", "echo nope", "unexpected answer"},
    };
    for (const auto& c : cases) {
        // The same path is rewritten for each case, so each read runs that case's script.
        auto gh = tool(tools, "gh", c.script);
        auto reading = GitHubChecks::read(now, gh.string());
        EXPECT_EQ(reading.error, c.error) << c.name;
        EXPECT_TRUE(reading.checks.empty()) << c.name;
        EXPECT_EQ(reading.at, now) << c.name;
    }
    // With no gh path, the reading carries the no-gh error, no checks and the given time.
    EXPECT_EQ(GitHubChecks::read(now, std::nullopt), (GitHubChecks::Reading{{}, now, "no-gh"}));
    // The script prints a valid answer and then keeps running. A 0.3-second limit must still
    // report timeout, so output on its own does not end the wait.
    auto slow = tool(tools, "slow", "echo '" + answer({}) + "'; exec sleep 30");
    EXPECT_EQ(GitHubChecks::read(now, slow.string(), 0.3).error, "timeout");
}

TEST(GitHubChecksReader, PassesTheQueryAndParsesTheAnswer) {
    test::TempFolder tools;
    tools.write("answer.json", answer({withRollup("SUCCESS")}));
    // The tool writes its arguments one per line to args and then prints the stored answer, so the
    // test can inspect the exact command line.
    auto gh = tool(tools, "gh",
                   "printf '%s\\n' \"$@\" > " + (tools / "args").string() + "; cat " +
                       (tools / "answer.json").string());
    auto reading = GitHubChecks::read(now, gh.string());
    ASSERT_FALSE(reading.error) << *reading.error;
    ASSERT_EQ(reading.checks.size(), 1u);
    EXPECT_EQ(reading.checks[0],
              (PullRequestCheck{"o/r", 7, "Fix", "https://github.com/o/r/pull/7", State::passed}));
    auto args = test::readText(tools / "args");
    // rfind with start position 0 tests for a prefix. The arguments must begin with api, graphql,
    // -f and a query for the first 30 open pull requests.
    EXPECT_EQ(args.rfind("api\ngraphql\n-f\nquery=query { viewer { pullRequests(states: OPEN, "
                         "first: 30",
                         0),
              0u);
}

// Eight nodes yield six states. That count matches skipping the node on another host and the node
// without a repository. After that, a node without commits or with a null rollup gives none. The
// last commit decides, so FAILURE then PENDING gives running. ERROR counts as failed, EXPECTED as
// running, and lower-case success is not recognised.
TEST(GitHubChecksReader, NodesAndRollupStates) {
    auto other = node(R"("number":1,"title":"t","url":"https://git.example.com/o/r/pull/1",)"
                      R"("repository":{"nameWithOwner":"o/r"})");
    auto noRepository = node(R"("number":2,"title":"t","url":"https://github.com/o/r/pull/2")");
    auto twoCommits = node(base + R"(,"commits":{"nodes":[{"commit":{"statusCheckRollup":)"
                                  R"({"state":"FAILURE"}}},{"commit":{"statusCheckRollup":)"
                                  R"({"state":"PENDING"}}}]})");
    auto nullRollup =
        node(base + R"(,"commits":{"nodes":[{"commit":{"statusCheckRollup":null}}]})");
    auto checks = GitHubChecks::parse(
        answer({other, noRepository, node(base), twoCommits, nullRollup, withRollup("ERROR"),
                withRollup("EXPECTED"), withRollup("success")}));
    ASSERT_TRUE(checks);
    std::vector<State> states;
    for (const auto& c : *checks)
        states.push_back(c.state);
    EXPECT_EQ(states, (std::vector<State>{State::none, State::running, State::none, State::failed,
                                          State::running, State::none}));
    EXPECT_EQ(GitHubChecks::parse(answer({}))->size(), 0u);
    // An answer without a pullRequests key fails to parse, whereas an empty node list parses to
    // zero checks.
    EXPECT_FALSE(GitHubChecks::parse(R"({"data":{"viewer":{}}})"));

    auto named = [](const char* id, State s) { return PullRequestCheck{id, 1, "", "", s}; };
    // needingAttention drops passed checks and puts failed before running, keeping input order
    // within each state; the result is B, D, A.
    auto attention =
        GitHubChecks::needingAttention({named("A", State::running), named("B", State::failed),
                                        named("C", State::passed), named("D", State::failed)});
    std::vector<std::string> order;
    for (const auto& c : attention)
        order.push_back(c.repository);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "D", "A"}));
}

// Per the rows, the hint drops the program name, directories, and option flags with their values
// (-p 3000, --port 5173). It keeps script, module or jar names and drops bare numbers. A 20-letter
// word and v2 are left out, while a 14-letter word is kept. A lone program name gives an empty
// hint.
TEST(ListeningPortsReader, DetailHints) {
    const std::pair<const char*, const char*> cases[] = {
        {"node server.js 3000", "server.js"},
        {"interp -m http.server 8000", "http.server"},
        {"ruby /Users/me/app/bin/rails server -p 3000", "rails server"},
        {"node /tools/vite.js --port 5173", "vite.js"},
        {"java -jar app.jar", "app.jar"},
        {"node app.js --inspect extra", "app.js"},
        {"postgres", ""},
        {"tool run abcdefghijklmnopqrst", "run"},
        {"tool run abcdefghijklmn", "run abcdefghijklmn"},
        {"tool run v2", "run"},
    };
    for (const auto& [arguments, hint] : cases) {
        // Raw holds the port, pid, process name, executable path, joined argument line and
        // local-only flag, in that order.
        ListeningPorts::Raw row{3000, 1, "n", "/usr/bin/n", arguments, false};
        EXPECT_EQ(ListeningPorts::detail(row), hint) << arguments;
    }
}

// ports keeps one row per port and pid, the first one winning, and orders the result by port and
// then pid. It drops the row on port 80, an executable in a bundle's MacOS folder, one under
// /usr/sbin and one with no path. A framework inside a bundle is kept.
TEST(ListeningPortsReader, FiltersOnePerPortAndProcessInOrder) {
    using Raw = ListeningPorts::Raw;
    std::vector<Raw> rows = {
        {8080, 20, "b", "/home/me/b", "b", true},
        {8080, 20, "b", "/home/me/b", "b", false},
        {3000, 30, "a", "/home/me/a", "a", false},
        {8080, 10, "c", "/home/me/c", "c", false},
        {80, 40, "low", "/home/me/low", "low", false},
        {4000, 41, "bundle", "/Applications/X.app/Contents/MacOS/x", "x", false},
        {4001, 42, "fw", "/Applications/X.app/Contents/Frameworks/Y.framework/y", "y", false},
        {4002, 43, "daemon", "/usr/sbin/d", "d", false},
        {4003, 44, "noargs", "", "", false},
    };
    auto shown = ListeningPorts::ports(rows);
    std::vector<std::string> ids;
    for (const auto& p : shown)
        ids.push_back(p.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"3000/30", "4001/42", "8080/10", "8080/20"}));
    EXPECT_TRUE(shown[3].localOnly) << "the first row of a port and process wins";
}

// FakeProc lays out a proc-like tree. Process 11, owned by uid 1000, holds five socket inodes and
// /dev/null. Root-owned process 12 holds socket 504. readRaw joins table rows to owners through
// the socket:[inode] links and filters by uid, and four rows are expected in table order. So the
// connected socket 503, which has a remote peer, and the root-owned 504 are not among them.
TEST(ListeningPortsReader, ReadsTheSocketTablesAndTheProcessesDescriptors) {
    test::TempFolder root;
    test::FakeProc proc(root.path());
    uid_t me = 1000;
    auto entry = [](pid_t pid, uid_t uid, std::string name, std::string exe,
                    std::vector<std::string> arguments) {
        test::FakeProc::Entry e;
        e.pid = pid;
        e.uid = uid;
        e.name = std::move(name);
        e.exe = std::move(exe);
        e.arguments = std::move(arguments);
        return e;
    };
    proc.add(entry(11, me, "node", "/usr/bin/node", {"node", "server.js"}));
    proc.add(entry(12, 0, "sshd", "/usr/sbin/sshd", {"sshd"}));
    root.write("net/tcp",
               "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid "
               " timeout inode\n"
               "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
               "       0 501 1 0000000000000000 100 0 0 10 0\n"
               "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
               "       0 502 1 0000000000000000 100 0 0 10 0\n"
               "   2: 0100007F:1F91 0100007F:9999 01 00000000:00000000 00:00000000 00000000  1000 "
               "       0 503 1 0000000000000000 100 0 0 10 0\n"
               "   3: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 "
               "       0 504 1 0000000000000000 100 0 0 10 0\n");
    root.write("net/tcp6",
               "  sl  local_address                         remote_address                        "
               "st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
               "   0: 00000000000000000000000001000000:1388 00000000000000000000000000000000:0000 "
               "0A 00000000:00000000 00:00000000 00000000  1000        0 505 1 0 100 0 0 10 0\n"
               "   1: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 "
               "0A 00000000:00000000 00:00000000 00000000  1000        0 506 1 0 100 0 0 10 0\n");
    // Descriptor links use the socket:[inode] form; fd 0 points at /dev/null and must not become a
    // row.
    fs::create_directories(proc.folder(11) / "fd");
    int fd = 3;
    for (const char* inode : {"501", "502", "503", "505", "506"})
        fs::create_symlink(std::string("socket:[") + inode + "]",
                           proc.folder(11) / "fd" / std::to_string(fd++));
    fs::create_symlink("/dev/null", proc.folder(11) / "fd" / "0");
    fs::create_directories(proc.folder(12) / "fd");
    fs::create_symlink("socket:[504]", proc.folder(12) / "fd" / "3");

    // ProcessInfo is rooted at the temporary folder, so readRaw and stop read the files written
    // above.
    platform::ProcessInfo kernel(root.path());
    auto rows = ListeningPorts::readRaw(kernel, me);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              (ListeningPorts::Raw{3000, 11, "node", "/usr/bin/node", "node server.js", true}));
    EXPECT_EQ(rows[1].port, 8080);
    EXPECT_FALSE(rows[1].localOnly);
    EXPECT_EQ(rows[2].port, 5000);
    EXPECT_TRUE(rows[2].localOnly) << "::1";
    EXPECT_FALSE(rows[3].localOnly) << "::";
    EXPECT_EQ(ListeningPorts::ports(rows).size(), 3u) << "8080 over IPv4 and IPv6 is one row";
    // stop must refuse a port and pid pair that is not among the listening rows, such as 9999. It
    // also refuses sshd's row on port 22 even when the caller's uid is 0.
    EXPECT_FALSE(ListeningPorts::stop({9999, 11, "node", "", false}, kernel, me));
    EXPECT_FALSE(ListeningPorts::stop({22, 12, "sshd", "", false}, kernel, 0));
}

TEST(ListeningPortsReader, StopSignalsOnlyAProcessStillListening) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child listens on a loopback port chosen by the kernel, writes that port to the pipe and
    // pauses until a signal. It leaves only through _exit, so gtest's exit handlers never run in
    // the child.
    pid_t child = fork();
    if (child == 0) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 1))
            _exit(2);
        socklen_t length = sizeof address;
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        std::uint16_t port = ntohs(address.sin_port);
        if (write(ready[1], &port, sizeof port) != sizeof port) _exit(3);
        pause();
        _exit(0);
    }
    // Closing the parent's copy of the write end lets read return short instead of blocking if the
    // child exits before writing.
    close(ready[1]);
    std::uint16_t port = 0;
    ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(ready[0]);
    ListeningPort listening{port, child, "", "", true};
    if (port < 1024) GTEST_SKIP() << "ephemeral port below 1024";

    // A port the child does not listen on must not be signalled, even though the pid is right.
    EXPECT_FALSE(ListeningPorts::stop({port + 1, child, "", "", true}));
    // scan reads the live system, which must list the child's port and pid before stop is tried.
    auto scanned = ListeningPorts::scan(10);
    ASSERT_TRUE(scanned);
    EXPECT_NE(std::find_if(scanned->begin(), scanned->end(),
                           [&](const ListeningPort& p) { return p.id() == listening.id(); }),
              scanned->end());
    // waitpid must show the child killed by SIGTERM. After it is reaped, the same port no longer
    // matches a listener, so a second stop returns false.
    EXPECT_TRUE(ListeningPorts::stop(listening));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(ListeningPorts::stop(listening)) << "the process has ended";
}

TEST(SimulatorShutdown, ExitStatusOfTheTool) {
    test::TempFolder tools;
    // The script exits 0 only when its first three arguments are simctl shutdown ABC. So shutDown
    // must pass exactly these, and any other udid, a non-zero exit or a missing tool gives false.
    auto ok = tool(tools, "ok", "[ \"$1 $2 $3\" = 'simctl shutdown ABC' ] || exit 9");
    auto fails = tool(tools, "fails", "exit 1");
    EXPECT_TRUE(SimLedger::shutDown("ABC", ok.string()));
    EXPECT_FALSE(SimLedger::shutDown("XYZ", ok.string()));
    EXPECT_FALSE(SimLedger::shutDown("ABC", fails.string()));
    EXPECT_FALSE(SimLedger::shutDown("ABC", (tools / "missing").string()));
}

namespace {

// A watch whose window opens at since and closes an hour later, with name equal to the bundle id.
TestFlightWatch watch(std::string bundle, Date since) {
    TestFlightWatch w;
    w.bundleID = bundle;
    w.name = bundle;
    w.since = since;
    w.until = since + 3600;
    return w;
}

// One build with the given processing state and upload time, linked through included to
// pre-release version 1.2. The build's own version field supplies build number 42.
nlohmann::json buildsAnswer(const std::string& processing, const std::string& uploaded) {
    return nlohmann::json::parse(
        R"({"data":[{"id":"B1","attributes":{"version":"42","processingState":")" + processing +
        R"(","uploadedDate":")" + uploaded +
        R"("},"relationships":{"preReleaseVersion":{"data":{"id":"P1","type":"preReleaseVersions"}}}}],)"
        R"("included":[{"id":"P1","type":"preReleaseVersions","attributes":{"version":"1.2"}}]})");
}

} // namespace

// Fractional seconds in uploadedDate are kept. A date that does not parse leaves uploaded empty
// but still yields an upload, and an empty data list yields none.
TEST(TestFlightWatchCheck, UploadsAndTheirStartWindow) {
    auto upload = TestFlightWatches::parseUpload(buildsAnswer("VALID", "2027-01-15T07:15:00.250Z"));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->version, "1.2");
    EXPECT_EQ(upload->build, "42");
    EXPECT_EQ(upload->uploaded, Date{now.secondsSince1970 - 2700 + 0.25});
    EXPECT_EQ(
        TestFlightWatches::parseUpload(buildsAnswer("VALID", "2027-01-15T07:15:00Z"))->uploaded,
        now - 2700);
    EXPECT_FALSE(TestFlightWatches::parseUpload(buildsAnswer("VALID", "yesterday"))->uploaded);
    EXPECT_FALSE(TestFlightWatches::parseUpload(nlohmann::json::parse(R"({"data":[]})")));

    auto w = watch("app", now);
    TestFlightWatches::Upload at{"1.2", "42", "VALID", now - 2700};
    // apply accepts an upload from up to 2700 seconds before since. VALID ends the watch as ready,
    // and the end time is the check time.
    auto ready = TestFlightWatches::apply(at, w, now + 5);
    EXPECT_EQ(ready.state, TestFlightWatch::State::ready);
    EXPECT_EQ(ready.ended, now + 5);
    EXPECT_EQ(TestFlightWatches::apply(TestFlightWatches::Upload{"2", "43", "FAILED", now}, ready,
                                       now + 9)
                  .state,
              TestFlightWatch::State::ready)
        << "an ended watch never changes again";
    // An upload one second earlier than that limit leaves the watch waiting, but the check time is
    // still recorded.
    auto early = at;
    early.uploaded = now - 2701;
    auto untouched = TestFlightWatches::apply(early, w, now + 5);
    EXPECT_EQ(untouched.state, TestFlightWatch::State::waiting);
    EXPECT_EQ(untouched.checked, now + 5);
    // Lower-case valid does not count as VALID, so the watch only moves to processing.
    at.processing = "valid";
    EXPECT_EQ(TestFlightWatches::apply(at, w, now).state, TestFlightWatch::State::processing);
}

// A watch checked 119 seconds ago is not yet due, so check returns the stored watches without
// calling the client factory.
TEST(TestFlightWatchCheck, AsksOnlyDueWatchesAndKeepsOnesAddedMeanwhile) {
    test::TempFolder store;
    auto file = TestFlightWatches::fileURL(store.path());
    auto fresh = watch("fresh", now - 60);
    fresh.checked = now - 119;
    BrennStore::writeJSON(std::vector<TestFlightWatch>{fresh}, file);
    int made = 0;
    auto noClient = [&]() -> std::optional<TestFlight::Client> {
        ++made;
        return std::nullopt;
    };
    EXPECT_EQ(TestFlightWatches::check(now, noClient, file).size(), 1u);
    EXPECT_EQ(made, 0) << "nothing due: no client is made";

    auto due = watch("due", now - 60);
    BrennStore::writeJSON(std::vector<TestFlightWatch>{fresh, due}, file);
    auto before = test::readText(file);
    // The factory runs once and returns no client, so check returns both watches and leaves the
    // file byte-for-byte unchanged.
    EXPECT_EQ(TestFlightWatches::check(now, noClient, file).size(), 2u);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(test::readText(file), before) << "no client: nothing written";

    std::vector<std::string> asked;
    // The client looks apps up by bundle id. On the builds request it appends a watch to the file,
    // as another writer would mid-check. Two requests in total show that fresh is still skipped.
    TestFlight::Client client{
        "T",
        [&](const platform::HttpRequest& request) {
            asked.push_back(request.url);
            if (request.url.find("/v1/apps") != std::string::npos)
                return std::string(R"({"data":[{"id":"A1","attributes":{"bundleId":"due"}}]})");
            // Another program adds a watch while this one asks.
            auto all = TestFlightWatches::load(now, file);
            all.push_back(watch("added", now));
            BrennStore::writeJSON(all, file);
            return buildsAnswer("PROCESSING", "2027-01-15T08:00:00Z").dump();
        },
        "https://api.example"};
    auto checked = TestFlightWatches::check(
        now, [&]() -> std::optional<TestFlight::Client> { return client; }, file);
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(checked[1].state, TestFlightWatch::State::processing);
    EXPECT_EQ(checked[1].build, "42");
    // The stored file holds fresh, the updated due watch, and the watch added meanwhile. So check
    // merges its results into the file as it is when written, not over its earlier snapshot.
    auto stored = TestFlightWatches::load(now, file);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1], checked[1]);
    EXPECT_EQ(stored[2].bundleID, "added");
}

// Removing gone during its builds request must take effect: check drops it from both its result
// and the file, while kept is stored with its processing state.
TEST(TestFlightWatchCheck, AWatchRemovedDuringTheCheckStaysRemoved) {
    test::TempFolder store;
    auto file = TestFlightWatches::fileURL(store.path());
    BrennStore::writeJSON(
        std::vector<TestFlightWatch>{watch("kept", now - 60), watch("gone", now - 60)}, file);
    TestFlight::Client client{
        "T",
        [&](const platform::HttpRequest& request) {
            if (request.url.find("/v1/apps") != std::string::npos)
                return std::string(
                    R"({"data":[{"id":"A1","attributes":{"bundleId":"kept"}},{"id":"A2","attributes":{"bundleId":"gone"}}]})");
            // The user removes a watch while the check asks.
            TestFlightWatches::remove("gone", now, file);
            return buildsAnswer("PROCESSING", "2027-01-15T08:00:00Z").dump();
        },
        "https://api.example"};
    auto checked = TestFlightWatches::check(
        now, [&]() -> std::optional<TestFlight::Client> { return client; }, file);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].bundleID, "kept");
    auto stored = TestFlightWatches::load(now, file);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].bundleID, "kept");
    EXPECT_EQ(stored[0].state, TestFlightWatch::State::processing);
}
