// The panel's idle cost: 100 heavy reads (plus the pending-request read of the cheap refresh)
// against a temporary data folder of 20 live Claude Code sessions, 3 pending permission
// requests and a 1 MB action log, with every notice group shown and the panel closed. Prints
// the CPU time (user + system) of one warm refresh, the bytes it read, whether anything it
// publishes changed, and the CPU time of `cat` reading the same files once, as a ratio.

#include "BrennCore/Store/ActionLog.h"
#include "BrennCore/Store/Clock.h"
#include "Platform/Workspace.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "SessionCore/Transcripts/LiveSessions.h"
#include "Ulmar_Kovel/Model/CompanionLookup.h"
#include "Ulmar_Kovel/Model/RevurBackgroundRead.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace ulmar;
namespace fs = std::filesystem;

namespace {

// Adds user and system time in seconds; for example 1 s 200000 µs user plus 0 s 300000 µs system
// gives 1.5.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Returns the rchar counter, the bytes this process has passed through read-style system calls
// whether or not they came from the page cache, or 0 if the file or key is missing.
std::uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Deterministic filler: a linear congruential step on the seed picks each word, and words are
// appended until the length is reached, so the result can run one word and a space past it.
std::string text(std::size_t length, unsigned seed) {
    static const char* words[] = {"the",  "build", "returns",      "error",  "file",
                                  "test", "value", "src/main.cpp", "passed", "module"};
    std::string out;
    while (out.size() < length)
        out += std::string(words[(seed = seed * 1103515245 + 12345) >> 16 & 7]) + " ";
    return out;
}

/// A session of about 150 KB: prompts, tool calls and answers, ending on an answer.
void writeTranscript(const fs::path& file, int index) {
    // Forty turns of four lines each (prompt, tool call, tool result, final answer); roughly 300 +
    // 2500 + 800 filler characters plus framing per turn gives about 150 KB.
    std::ofstream out(file);
    for (int turn = 0; turn < 40; ++turn) {
        out << R"({"type":"user","message":{"role":"user","content":")"
            << text(300, index * 97 + turn)
            << R"("},"uuid":"u","timestamp":"2026-01-01T00:00:00Z"})"
            << "\n";
        out << R"({"type":"assistant","message":{"stop_reason":"tool_use","content":[{"type":"tool_use","id":"t)"
            << turn << R"(","name":"Bash","input":{"command":"make test"}}]}})"
            << "\n";
        out << R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t)"
            << turn << R"(","content":")" << text(2500, turn) << R"("}]}})"
            << "\n";
        out << R"({"type":"assistant","message":{"role":"assistant","stop_reason":"end_turn","content":[{"type":"text","text":")"
            << text(800, index + turn) << R"("}]}})"
            << "\n";
    }
}

// Spawns cat on every file with output sent to /dev/null, and returns the mean user+system time
// per run, or -1 if a spawn fails.
double catSeconds(const std::vector<std::string>& files, int runs) {
    std::vector<char*> argv = {const_cast<char*>("cat")};
    for (const auto& f : files)
        argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Each child's own figures, so that nothing else this process reaps counts.
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        rusage usage{};
        // wait4 reports only this child's usage, unlike getrusage with RUSAGE_CHILDREN, which
        // would sum all reaped children.
        wait4(pid, &status, 0, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    }
    posix_spawn_file_actions_destroy(&actions);
    return total / runs;
}

} // namespace

int main() {
    char pattern[] = "/tmp/revur-refresh-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::path home = root / "home", data = root / "data";
    // These are set before anything is read, so the code under test looks only inside the
    // temporary home and data folders.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("ULMBRENN_STORE_DIR", data.c_str(), 1);
    fs::create_directories(data / "permission-asks");

    std::vector<std::string> files;
    fs::path projects = home / ".claude/projects";
    for (int i = 0; i < 20; ++i) {
        auto folder = projects / ("-w-project" + std::to_string(i));
        fs::create_directories(folder);
        auto file =
            folder / ("0000000" + std::to_string(100 + i) + "-aaaa-bbbb-cccc-dddddddddddd.jsonl");
        writeTranscript(file, i);
        files.push_back(file.string());
    }
    for (int i = 0; i < 3; ++i) {
        PermissionAsk ask;
        ask.id = "ASK-" + std::to_string(i);
        ask.session = "s" + std::to_string(i);
        ask.transcript = files[i];
        // The offset is the transcript's full size at this moment, so it points at the
        // transcript's end.
        ask.offset = static_cast<std::int64_t>(fs::file_size(files[i]));
        ask.tool = "Bash";
        ask.text = "rm -rf build";
        ask.at = Date::now();
        auto file = data / "permission-asks" / (ask.id + ".json");
        std::ofstream(file) << *PermissionAsks::encode(ask);
        // The request files and, further on, the action log join the transcripts in the list, so
        // cat reads exactly the refresh's inputs.
        files.push_back(file.string());
    }
    {
        std::ofstream log(BrennStore::actionLogFile(data));
        std::size_t written = 0;
        // Lines are added until at least 1 MiB (1,048,576 bytes) is written, with timestamps
        // starting a day back and one second apart.
        for (int i = 0; written < (1u << 20); ++i) {
            BrennStore::Action action{Date::now() - 86400 + i,
                                      "owner",
                                      "stop_ai_process",
                                      4242,
                                      "node",
                                      "by the owner, over the load limit " + text(40, i)};
            auto line = *BrennStore::coder.encode(action) + "\n";
            log << line;
            written += line.size();
        }
    }
    files.push_back(BrennStore::actionLogFile(data).string());

    // Only the workspace service is given; every other service is left empty.
    CompanionLookup companion(CompanionLookup::Services{
        .workspace = platform::LinuxWorkspace::shared(),
        .programFolders = {},
        .findInstalled = {},
        .readModuleRequests = {},
        .checkFeed = {},
        .bundleOfProcess = {},
    });
    auto sources = RevurBackgroundRead::Sources::system(data, Clock::system(), companion);
    LiveSessions reader(projects);
    RevurBackgroundRead::Plan plan;
    plan.readSessions = plan.readQueue = plan.readShelf = true;
    plan.reader = &reader;
    plan.groups = {RevurNotice::Group::queue,   RevurNotice::Group::mac,
                   RevurNotice::Group::network, RevurNotice::Group::scripts,
                   RevurNotice::Group::dev,     RevurNotice::Group::github,
                   RevurNotice::Group::macs};
    plan.checks = {{}, Date::now(), std::nullopt};

    auto refresh = [&] {
        auto result = RevurBackgroundRead::read(plan, sources);
        auto asks = PermissionAsks::pending(Date::now(), data / "permission-asks",
                                            PermissionAsks::fileSize);
        return std::pair(std::move(result), asks.size());
    };
    // The first refresh is left out of the measurement and is the reference that every later
    // result is compared with.
    auto first = refresh(); // the first scan reads every transcript; later ones are warm
    for (int i = 0; i < 3; ++i)
        catSeconds(files, 1); // warm the page cache for cat too

    constexpr int refreshes = 100;
    bool changed = false;
    // RUSAGE_SELF counts every thread of this process, so the figures include work the read does
    // on other threads.
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const std::uint64_t readBefore = bytesRead();
    for (int i = 0; i < refreshes; ++i) {
        auto again = refresh();
        // Stays true once any refresh differs from the first in sessions, notices, extra, shelf or
        // the pending count, so CHANGED means the published results did not hold steady over the
        // 100 refreshes.
        changed = changed || again.first.sessions != first.first.sessions ||
                  again.first.notices != first.first.notices ||
                  again.first.extra != first.first.extra ||
                  again.first.shelf != first.first.shelf || again.second != first.second;
    }
    const double perRefresh = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / refreshes;
    // For example, 5,000,000 bytes read across the 100 refreshes gives 50,000 bytes per refresh.
    const double readPerRefresh = double(bytesRead() - readBefore) / refreshes;
    // Twenty cat runs, averaged, measured after the refresh loop so that their reads are not
    // counted in the refresh's bytes.
    const double cat = catSeconds(files, 20);

    std::uintmax_t total = 0;
    for (const auto& f : files)
        total += fs::file_size(f);
    std::printf("data: %zu sessions listed, %zu pending requests, %ju bytes in %zu files\n",
                first.first.sessions.size(), first.second, total, files.size());
    std::printf("one refresh: %.3f ms CPU (user+system), %.0f bytes read, results %s\n",
                perRefresh * 1e3, readPerRefresh, changed ? "CHANGED" : "unchanged");
    std::printf("cat of the same files once: %.3f ms CPU\n", cat * 1e3);
    std::printf("refresh / cat: %.2fx (goal: at most 1x)\n", perRefresh / cat);
    // Removes the whole temporary tree, transcripts, requests and log included.
    fs::remove_all(root);
    return 0;
}
