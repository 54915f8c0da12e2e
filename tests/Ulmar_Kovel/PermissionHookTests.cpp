/*
 * Runs the permission-hook program as a child process and checks its behaviour from outside. It
 * tests which command lines select the hook, and that unusable or hostile standard input ends with
 * status 0, no output and no store. It also tests that a valid PermissionRequest event becomes one
 * file in the store's permission-asks folder plus one bus notification. The HookProcess fixture
 * points the child at a temporary store, home, runtime folder and bus through its environment,
 * builds events with request() and lists stored files with files(). Later tests add a concurrent
 * listing reader and a non-blocking standard input that arrives in two parts.
 */
#include "Ulmar_Kovel/PermissionHook.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/DistributedNotifications.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "Support/Subprocess.h"
#include "Support/TempFolder.h"
#include "Support/TestBus.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;
using namespace std::chrono_literals;

// Each case includes argv[0], and the flag counts in any position, argv[0] too; a value suffix,
// other letter case or single dash does not select the hook.
TEST(PermissionHook, FlagSelectsTheHookProcess) {
    struct Case {
        std::vector<std::string> arguments;
        bool hook;
    } cases[] = {
        {{"ulmar-kovel", "--permission-hook"}, true},
        {{"ulmar-kovel", "--from-brenn", "--permission-hook"}, true},
        {{"--permission-hook"}, true}, // the program path counts too
        {{"ulmar-kovel"}, false},
        {{"ulmar-kovel", "--permission-hook=1"}, false},
        {{"ulmar-kovel", "--Permission-Hook"}, false},
        {{"ulmar-kovel", "-permission-hook"}, false},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // The pointers borrow from the case's strings, which outlive the call; no terminating null
        // pointer is added, and argc is passed as the vector's size.
        for (const auto& a : c.arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        // The last argument streamed on failure names the case that broke.
        EXPECT_EQ(isPermissionHookInvocation(static_cast<int>(argv.size()), argv.data()), c.hook)
            << c.arguments.back();
    }
}

// store is only a path and is never created here, so its absence later proves the hook wrote
// nothing; the transcript holds three bytes, which the stored offset is checked against.
class HookProcess : public ::testing::Test {
protected:
    test::TempFolder tmp;
    std::filesystem::path store = tmp / "store";
    std::filesystem::path transcript = tmp.write("home/t.jsonl", "{}\n");

    // The default bus address names a socket that does not exist, so any announcement has no
    // listener.
    test::RunResult run(const std::string& input,
                        const std::string& bus = "unix:path=/nonexistent/bus") {
        return test::runProgram(ULMAR_KOVEL_EXE, {"--permission-hook"}, environment(bus), input);
    }

    // Store, home, runtime folder and bus all point into the temporary folder, keeping the child
    // away from the user's real files.
    std::map<std::string, std::string> environment(const std::string& bus) const {
        return {{"ULMBRENN_STORE_DIR", store.string()},
                {"HOME", (tmp / "home").string()},
                {"XDG_RUNTIME_DIR", tmp.path().string()},
                {"DBUS_SESSION_BUS_ADDRESS", bus}};
    }

    // Builds a one-line PermissionRequest event for the Bash tool with the given command, naming
    // the fixture's transcript.
    std::string request(const std::string& command = "make test") const {
        json::Json e = {{"hook_event_name", "PermissionRequest"},
                        {"session_id", "s-1"},
                        {"transcript_path", transcript.string()},
                        {"cwd", "/work"},
                        {"tool_name", "Bash"},
                        {"tool_input", {{"command", command}}}};
        return e.dump();
    }

    // The error_code overload turns a missing folder into an empty result instead of an exception,
    // so tests that expect no files can call this before the hook made the folder.
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(store / "permission-asks", error))
            found.push_back(entry.path());
        return found;
    }
};

TEST_F(HookProcess, AnyOtherInputExitsQuietlyAndWritesNothing) {
    // Three MiB of bytes from a fixed formula, so every run sends the same non-JSON block.
    std::string garbage(3 << 20, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) % 251);
    // Cases: empty input, plain text, the binary block, four MiB of unclosed brackets, an event
    // cut by an embedded NUL (length 40 keeps the NUL and the closing brace), invalid UTF-8 in
    // session_id, another event name, and a session_id that is an array.
    const std::string inputs[] = {
        "",
        "not json at all",
        garbage,
        std::string(4 << 20, '['),
        std::string("{\"hook_event_name\":\"PermissionRequest\"\0}", 40),
        "{\"hook_event_name\":\"PermissionRequest\",\"session_id\":\"\xc3\x28\",\"tool_name\":"
        "\"Bash\"}",
        R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Bash"})",
        R"({"hook_event_name":"PermissionRequest","session_id":["s"],"tool_name":"Bash"})",
    };
    for (const auto& input : inputs) {
        auto result = run(input);
        // The input's size identifies the failing case without printing megabytes.
        EXPECT_EQ(result.status, 0) << input.size();
        EXPECT_EQ(result.output, "");
    }
    // No case may even create the store folder.
    EXPECT_FALSE(std::filesystem::exists(store));
}

// Hostile inputs near the input limit end quietly, fast and within memory: the sanitizer's
// watch ends the hook should its resident memory pass 400 MB.
TEST_F(HookProcess, HostileInputsEndQuietlyWithinMemory) {
    // Fifteen MiB less 200 bytes, so each input, with its event head and closing braces, stays
    // just under fifteen MiB.
    const std::size_t room = (15u << 20) - 200;
    const std::string head =
        R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_name":"Task",)"
        R"("tool_input":)";
    // A wide array of empty arrays, {"a":[[],[],...]}, grown until the string reaches room, inside
    // a valid Task event.
    std::string emptyArrays = head + R"({"a":[[])";
    while (emptyArrays.size() < room)
        emptyArrays += ",[]";
    emptyArrays += "]}}";
    const std::pair<const char*, std::string> inputs[] = {
        {"brackets", std::string(room, '[')},
        {"nested input",
         head + R"({"plan":)" + std::string(room / 2, '[') + std::string(room / 2, ']') + "}}"},
        {"empty arrays", emptyArrays},
    };
    auto env = environment("unix:path=/nonexistent/bus");
    // Under AddressSanitizer this ends the child once resident memory passes 400 MB, which then
    // fails the status check.
    env["ASAN_OPTIONS"] = "hard_rss_limit_mb=400";
    for (const auto& [name, input] : inputs) {
        auto result = test::runProgram(ULMAR_KOVEL_EXE, {"--permission-hook"}, env, input);
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.output, "") << name;
    }
    // Only the nested and the wide inputs form events; for these Task requests the stored text is
    // expected to be the tool name.
    auto stored = files();
    ASSERT_EQ(stored.size(), 2u) << "the two valid events are stored";
    for (const auto& file : stored)
        EXPECT_EQ(PermissionAsks::decode(test::readText(file))->text, "Task");
}

// A test bus and an observer in this process receive the hook's notification, whose object string
// must be empty.
TEST_F(HookProcess, StoresTheRequestAndAnnouncesIt) {
    test::TestBus bus;
    platform::DBusNotificationCenter center;
    std::atomic<int> heard{0};
    auto observation = center.observe(std::string(PermissionAsks::notificationName),
                                      [&](const std::string& object) {
                                          EXPECT_EQ(object, "");
                                          ++heard;
                                      });
    // The observer subscribes on its own thread: repeat until it hears one.
    int runs = 0;
    // Each run stores a new request, so runs counts both attempts and files; at most 100 runs with
    // 20 ms pauses bound the wait.
    for (; runs < 100 && heard == 0; ++runs) {
        auto result = run(request(), bus.address());
        ASSERT_EQ(result.status, 0);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(heard.load(), 0);
    auto stored = files();
    // One file per run, including runs whose notification went unheard.
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(runs));
    auto ask = PermissionAsks::decode(test::readText(stored[0]));
    ASSERT_TRUE(ask);
    EXPECT_EQ(stored[0].filename(), ask->id + ".json");
    EXPECT_EQ(ask->text, "make test");
    // Offset 3 is the byte length of the fixture's transcript, "{}\n", when the request came in.
    EXPECT_EQ(ask->offset, 3);
    // The request file is readable by its owner only, and so is its folder.
    EXPECT_EQ(test::permissions(stored[0]), 0600u);
    EXPECT_EQ(test::permissions(store / "permission-asks"), 0700u);

    // The "{}" run is no PermissionRequest and must add no notification, while the valid one adds
    // one; waiting up to 100 × 10 ms lets a late message arrive before counting.
    int before = heard;
    ASSERT_EQ(run("{}", bus.address()).status, 0);
    ASSERT_EQ(run(request(), bus.address()).status, 0);
    for (int i = 0; i < 100 && heard == before; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(heard.load(), before + 1) << "exactly one notification for the one stored request";
}

TEST_F(HookProcess, FiftyAtOnceWithAListingRunning) {
    std::atomic<bool> writing{true};
    std::atomic<std::size_t> listed{0};
    // Lists pending requests in a tight loop for as long as the hooks write, so listings run
    // during the writes.
    std::thread lister([&] {
        while (writing)
            listed = PermissionAsks::pending(Date::now(), store / "permission-asks",
                                             PermissionAsks::fileSize)
                         .size();
    });
    std::vector<std::thread> hooks;
    std::mutex mutex;
    std::vector<int> statuses;
    for (int i = 0; i < 50; ++i)
        hooks.emplace_back([&, i] {
            // Each command is "job N " plus 20000 filler bytes, so every request is distinct and
            // sizeable.
            auto result = run(request("job " + std::to_string(i) + " " + std::string(20000, 'x')));
            std::lock_guard lock(mutex);
            statuses.push_back(result.status);
        });
    for (auto& t : hooks)
        t.join();
    writing = false;
    lister.join();
    // Every hook must exit 0; the order of statuses does not matter when all fifty are zero.
    EXPECT_EQ(statuses, std::vector<int>(50, 0));
    auto stored = files();
    ASSERT_EQ(stored.size(), 50u) << "a listing never deletes a fresh request";
    std::set<std::string> texts;
    for (const auto& file : stored) {
        auto ask = PermissionAsks::decode(test::readText(file));
        ASSERT_TRUE(ask) << file;
        // Keeps the text up to the first space at or after index 4: in "job 7 xxx…" that space is
        // at index 5, giving "job 7"; fifty distinct prefixes show that no request replaced
        // another.
        texts.insert(ask->text.substr(0, ask->text.find(' ', 4)));
    }
    EXPECT_EQ(texts.size(), 50u);
    EXPECT_EQ(
        PermissionAsks::pending(Date::now(), store / "permission-asks", PermissionAsks::fileSize)
            .size(),
        50u);
}

// Standard input handed over non-blocking, with the event arriving in two parts: the hook
// still reads it to its end.
TEST_F(HookProcess, NonBlockingInputIsReadToItsEnd) {
    // O_CLOEXEC keeps the write end out of the child, which would otherwise never see end of file;
    // dup2 gives standard input a copy without the flag.
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK), 0);
    // The strings must stay alive until posix_spawn returns; envp ends with the null pointer
    // exec-style calls require.
    auto envStrings = test::environmentWith(environment("unix:path=/nonexistent/bus"));
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ULMAR_KOVEL_EXE, flag = "--permission-hook";
    char* argv[] = {program.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    pid_t child = -1;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only the write end, so closing it later is the end of input the child waits
    // for.
    close(in[0]);
    ASSERT_EQ(spawned, 0);

    std::string event = request();
    std::size_t half = event.size() / 2;
    EXPECT_EQ(write(in[1], event.data(), half), static_cast<ssize_t>(half));
    std::this_thread::sleep_for(300ms); // the hook meets an empty, non-blocking pipe meanwhile
    auto previous = signal(SIGPIPE, SIG_IGN); // a hook that gave up early closed its end
    EXPECT_EQ(write(in[1], event.data() + half, event.size() - half),
              static_cast<ssize_t>(event.size() - half));
    // Restores the earlier SIGPIPE disposition for the rest of the test run.
    signal(SIGPIPE, previous);
    close(in[1]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    auto stored = files();
    // The two halves must be joined into one request.
    ASSERT_EQ(stored.size(), 1u);
    auto ask = PermissionAsks::decode(test::readText(stored[0]));
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text, "make test");
}
