// Times the permission-hook process from start to exit against a minimal program that
// stores the same request, both spawned the same way in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Each spawned process gets these exact bytes as its standard input, so both benchmarks start from
// the same request and differ only in what the program does with it.
const char* request =
    R"({"hook_event_name":"PermissionRequest","session_id":"0f9b2c1e-5d0a-4f7e-9c3b-8a1d2e3f4a5b",)"
    R"("transcript_path":"/tmp/ulmar-bench-transcript.jsonl","cwd":"/home/user/project",)"
    R"("permission_mode":"default","tool_name":"Bash","tool_input":{"command":"cmake --build )"
    R"(build && ctest --test-dir build","description":"Build and run the tests"}})";

// Holds the temporary folder and the request file that every spawn reads; the destructor deletes
// the whole folder, including whatever the timed programs stored there.
struct Scene {
    // The process id in the name keeps two runs on the same machine from sharing or deleting each
    // other's folder.
    fs::path root = fs::temp_directory_path() / ("ulmar-hook-bench-" + std::to_string(getpid()));
    fs::path input = root / "request.json";
    Scene() {
        fs::create_directories(root);
        FILE* f = std::fopen(input.c_str(), "w");
        std::fputs(request, f);
        std::fclose(f);
    }
    ~Scene() { fs::remove_all(root); }
};

// A function-local static, so the folder and request file are made on first use and removed only
// at program exit, after every benchmark has finished with them.
Scene& scene() {
    static Scene s;
    return s;
}

void spawnAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is reopened on the request file for each spawn, so every child reads it from
    // the start.
    posix_spawn_file_actions_addopen(&actions, 0, scene().input.c_str(), O_RDONLY, 0);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    // No PATH search is done, so args[0] must already be a full path; the child's environment is
    // only the given list, not this process's.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    // A child that fails or crashes aborts the run, so a quick failure is never timed as a fast
    // success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void clearFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void BM_MinimalWriter(benchmark::State& state) {
    fs::path folder = scene().root / "minimal";
    for (auto _ : state)
        spawnAndWait({MINIMAL_WRITER_EXE, folder.string()}, {"PATH=/usr/bin:/bin"});
    // The folder is cleared only after the loop, so it gains one file per iteration while timing
    // runs.
    clearFolder(folder);
}

void BM_HookProcess(benchmark::State& state) {
    fs::path store = scene().root / "store";
    // The bus address points at a socket path that does not exist, so the bus=0 case cannot reach
    // any session bus.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ULMBRENN_STORE_DIR=" + store.string(),
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    // range(0) is the 0 or 1 given by Arg below; 1 overwrites env[2], which must stay the bus
    // entry.
    if (state.range(0)) { // with the caller's session bus: includes announcing the request
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus) {
            state.SkipWithError("no session bus: run under dbus-run-session");
            return;
        }
        env[2] = std::string("DBUS_SESSION_BUS_ADDRESS=") + bus;
    }
    for (auto _ : state)
        spawnAndWait({ULMAR_KOVEL_EXE, "--permission-hook"}, env);
    clearFolder(store);
}

} // namespace

// Real time is used because the cost is spent in a child process, not on this process's CPU.
BENCHMARK(BM_MinimalWriter)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HookProcess)
    ->ArgName("bus")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK_MAIN();
