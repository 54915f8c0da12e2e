// Peak memory and time of one transcript refresh on the shapes that cost most: a transcript
// ending in a 3 MB tool output, and a 16 MiB tail of small lines (the smaller windows hold only
// an unfinished line). Goal: the refresh's peak memory at most about twice the bytes of the
// window read. Also a crafted transcript of 100,000 tasks: the first scan and an unchanged
// rescan. Each case runs in a child process, whose peak resident memory before and after the
// refresh gives the refresh's own.

#include "SessionCore/Transcripts/LiveSessions.h"
#include "SessionCore/Transcripts/TranscriptLines.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;
namespace fs = std::filesystem;

namespace {

std::string text(std::size_t length) {
    std::string out;
    out.reserve(length);
    while (out.size() < length)
        out += "word (); \\n";
    out.resize(length);
    return out;
}

std::string prompt(std::size_t length) {
    return R"({"type":"user","isSidechain":false,"message":{"role":"user","content":")" +
           text(length) + R"("},"uuid":"u"})";
}

std::string toolResult(std::size_t length) {
    return R"({"type":"user","isSidechain":false,"message":{"content":[{"type":"tool_result",)"
           R"("tool_use_id":"t1","content":")" +
           text(length) + R"("}]},"uuid":"u"})";
}

long peakKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `work` in a child; prints the growth of its peak memory and the time it took.
void measure(const char* name, std::uint64_t window, const std::function<void()>& work) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        long before = peakKB();
        auto start = std::chrono::steady_clock::now();
        work();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long grown = peakKB() - before;
        if (window > 0)
            std::printf("%-34s window %8.1f MiB  peak +%8.1f MiB  (%.2f x window)  %.3f s\n", name,
                        window / 1048576.0, grown / 1024.0, grown * 1024.0 / window, seconds);
        else
            std::printf("%-34s peak +%8.1f MiB  %.3f s\n", name, grown / 1024.0, seconds);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

void tailOf(const fs::path& file) {
    TranscriptLines lines;
    LiveSessions::tail(file, lines);
    if (!lines.empty()) (void)LiveSessions::verdict(lines.lines());
}

} // namespace

int main() {
    char pattern[] = "/tmp/ulmar-tail-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    fs::path folder = pattern;

    // A transcript whose last line is a 3 MB tool output: the whole file is the window.
    fs::path large = folder / "large-output.jsonl";
    {
        std::ofstream out(large, std::ios::binary);
        for (int i = 0; i < 200; ++i)
            out << prompt(1000) << '\n';
        out << toolResult(3'000'000) << '\n';
    }
    measure("tail ending in a 3 MB tool output", fs::file_size(large), [&] { tailOf(large); });

    // 14 MiB of small lines, then an unfinished 2.5 MB line: only the 16 MiB window finds lines.
    fs::path small = folder / "small-lines.jsonl";
    {
        std::ofstream out(small, std::ios::binary);
        std::uint64_t written = 0;
        while (written < (14u << 20)) {
            std::string line = prompt(300);
            out << line << '\n';
            written += line.size() + 1;
        }
        out << toolResult(2'500'000).substr(0, 2'500'000);
    }
    measure("16 MiB tail of small lines", std::min<std::uint64_t>(fs::file_size(small), 16u << 20),
            [&] { tailOf(small); });

    // 100,000 tasks, each created and then updated twice.
    fs::path projects = folder / "projects";
    fs::create_directories(projects / "-p");
    {
        std::ofstream out(projects / "-p/tasks.jsonl", std::ios::binary);
        auto tool = [&](const char* name, const std::string& input) {
            out << R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":")"
                << name << R"(","input":)" << input << "}]}}\n";
        };
        for (int i = 1; i <= 100'000; ++i)
            tool("TaskCreate", R"({"subject":"Task number )" + std::to_string(i) + R"("})");
        for (int i = 1; i <= 100'000; ++i)
            tool("TaskUpdate",
                 R"({"taskId":")" + std::to_string(i) + R"(","status":"in_progress"})");
        for (int i = 100'000; i >= 1; --i)
            tool("TaskUpdate", R"({"taskId":)" + std::to_string(i) + R"(,"status":"completed"})");
        out << prompt(100) << '\n';
    }
    std::printf("tasks transcript: %.1f MB\n", fs::file_size(projects / "-p/tasks.jsonl") / 1e6);
    measure("scan of 100,000 tasks", 0, [&] {
        LiveSessions reader(projects);
        reader.scan();
    });
    measure("unchanged rescan of 100,000 tasks", 0, [&] {
        LiveSessions reader(projects);
        reader.scan();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i)
            reader.scan();
        std::printf(
            "  one unchanged rescan: %.3f ms\n",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count() /
                10);
    });
    fs::remove_all(folder);
    return 0;
}
