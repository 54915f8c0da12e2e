// A disk-usage scan of a warm tree of 1,000,000 entries (DISK_BENCH_ENTRIES to change it)
// against `du -s`, `gdu -n -s -p` and `ncdu -0 -o /dev/null` of the same tree, run side by side;
// prints each as a multiple of du's time. Goal: the scan at most 1.2x du. With --memory it
// prints instead the peak resident memory that a scan adds, in a child process, for a tree of
// N and of 2N entries (goal: under 64 MB, and within 10 % of each other).

#include "BrennCore/Disks/DiskUsage.h"
#include "Platform/ProgramRunner.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ulmar;
namespace fs = std::filesystem;

long entries() {
    const char* value = std::getenv("DISK_BENCH_ENTRIES");
    return value ? std::atol(value) : 1'000'000;
}

/// A tree of folders of 1000 entries each, some files with a block of data, a few hard links.
fs::path makeTree(long count, const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("disk-bench-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    fs::path root(pattern);
    char block[4096];
    std::memset(block, 'x', sizeof block);
    long made = 0;
    for (long folder = 0; made < count; ++folder) {
        std::string group = "d", name = "f";
        group += std::to_string(folder / 100);
        name += std::to_string(folder);
        auto dir = root / group / name;
        fs::create_directories(dir);
        made += 1;
        for (int i = 0; i < 999 && made < count; ++i, ++made) {
            std::string fileName = "file";
            fileName += std::to_string(i);
            auto file = dir / fileName;
            int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0) std::abort();
            if (i % 10 == 0 && ::write(fd, block, sizeof block) < 0) std::abort();
            ::close(fd);
        }
    }
    return root;
}

const fs::path& tree() {
    static const fs::path root = makeTree(entries(), "main");
    return root;
}

void runTool(benchmark::State& state, const std::string& tool,
             const std::vector<std::string>& arguments) {
    if (!fs::exists(tool)) {
        state.SkipWithError((tool + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        auto result = platform::runBounded(tool, arguments, 600);
        if (result.status != 0) state.SkipWithError((tool + " failed").c_str());
    }
}

void Du(benchmark::State& state) {
    runTool(state, "/usr/bin/du", {"-s", tree().string()});
}
void Gdu(benchmark::State& state) {
    runTool(state, "/usr/bin/gdu", {"-n", "-s", "-p", tree().string()});
}
void Ncdu(benchmark::State& state) {
    runTool(state, "/usr/bin/ncdu", {"-0", "-o", "/dev/null", tree().string()});
}
void DiskScan(benchmark::State& state) {
    std::int64_t files = 0;
    for (auto _ : state) {
        DiskUsage::Progress progress;
        auto report = DiskUsage::scan(tree().string(), std::nullopt, {}, progress, 3600,
                                      "/nonexistent-home", {}, tree() / ".history");
        files = report.root.files;
    }
    state.counters["files"] = static_cast<double>(files);
}

BENCHMARK(Du)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(DiskScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Gdu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Ncdu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// Peak resident memory a scan adds, in kilobytes, measured in a child process.
long scanPeakGrowth(const fs::path& root) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        DiskUsage::Progress progress;
        auto report = DiskUsage::scan(root.string(), std::nullopt, {}, progress, 3600,
                                      "/nonexistent-home", {}, root / ".history");
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        long growth = after.ru_maxrss - before.ru_maxrss;
        if (report.root.files <= 0) growth = -1;
        (void)!::write(pipe[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long growth = -1;
    (void)!::read(pipe[0], &growth, sizeof growth);
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    return growth;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--memory") {
        auto small = makeTree(entries(), "small");
        auto large = makeTree(2 * entries(), "large");
        long a = scanPeakGrowth(small), b = scanPeakGrowth(large);
        std::printf(
            "peak RSS growth of a scan: %ld entries %.1f MB, %ld entries %.1f MB (%.1f %%)\n",
            entries(), a / 1024.0, 2 * entries(), b / 1024.0, a > 0 ? 100.0 * (b - a) / a : 0.0);
        fs::remove_all(small);
        fs::remove_all(large);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    tree();
    platform::runBounded("/usr/bin/du", {"-s", tree().string()}, 600); // warm the caches
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto times = reporter.medians();
    if (times.count("Du") && times["Du"] > 0)
        for (const auto& [name, time] : times)
            if (name != "Du") std::printf("%-20s %.2f x du -s\n", name.c_str(), time / times["Du"]);
    fs::remove_all(tree());
    benchmark::Shutdown();
    return 0;
}
