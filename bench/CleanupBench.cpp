// Removing a tree of 100,000 files with the cleanup's deletion primitive against `rm -rf` of an
// identical copy, and the preview's measurement of a folder against one `du -sk` of it, in the
// same run. Prints the ratios (goals: removal within 1.5x, measurement within 1.2x) and the
// memory a removal adds (goal: under 8 MiB).

#include "BrennCore/Cleanup/Cleanup.h"
#include "Platform/ProgramRunner.h"
#include "Platform/Removal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ulmar;
namespace fs = std::filesystem;

constexpr int fileCount = 100000;

const fs::path& root() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "cleanup-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

/// 100,000 small files in 100 folders of 1,000.
void makeTree(const fs::path& tree) {
    fs::create_directories(tree);
    for (int d = 0; d < 100; ++d) {
        fs::path folder = tree / std::to_string(d);
        mkdir(folder.c_str(), 0755);
        for (int f = 0; f < fileCount / 100; ++f) {
            std::string file = (folder / std::to_string(f)).string();
            int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (write(fd, "data", 4) != 4) std::abort();
                close(fd);
            }
        }
    }
}

void RmRf(benchmark::State& state) {
    fs::path tree = root() / "rm";
    for (auto _ : state) {
        state.PauseTiming();
        makeTree(tree);
        state.ResumeTiming();
        auto result = platform::runBounded("/bin/rm", {"-rf", "--", tree.string()}, 600);
        if (result.status != 0) state.SkipWithError("rm failed");
    }
}

void RemoveItem(benchmark::State& state) {
    fs::path tree = root() / "ours";
    for (auto _ : state) {
        state.PauseTiming();
        makeTree(tree);
        state.ResumeTiming();
        if (!platform::removeItem(tree, nullptr)) state.SkipWithError("removal failed");
    }
}

void DuSk(benchmark::State& state) {
    fs::path tree = root() / "measured";
    if (!fs::exists(tree)) makeTree(tree);
    for (auto _ : state) {
        auto result = platform::runBounded("/usr/bin/du", {"-sk", tree.string()}, 600);
        benchmark::DoNotOptimize(result.output);
    }
}

void PreviewMeasure(benchmark::State& state) {
    fs::path tree = root() / "measured";
    if (!fs::exists(tree)) makeTree(tree);
    for (auto _ : state) {
        std::vector<Cleanup::Item> items(1);
        items[0].paths = {tree.string()};
        Cleanup::measure(items, 600);
        benchmark::DoNotOptimize(items);
    }
}

// One removal per repetition, rm and ours taking turns on fresh trees; medians compared.
BENCHMARK(RmRf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(RemoveItem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(DuSk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(PreviewMeasure)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);

/// Peak resident memory a removal of the tree adds, in a child of its own, in KiB.
long removalMemoryGrowth() {
    fs::path tree = root() / "memory";
    makeTree(tree);
    pid_t child = fork();
    if (child == 0) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        platform::removeItem(tree, nullptr);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        long growth = after.ru_maxrss - before.ru_maxrss;
        _exit(static_cast<int>(std::min(growth / 256, 255L))); // quarter-MiB steps
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) * 256L : -1;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto times = reporter.medians();
    if (times["RmRf"] > 0)
        std::printf("removal: %.2fx rm -rf (goal at most 1.5x)\n",
                    times["RemoveItem"] / times["RmRf"]);
    if (times["DuSk"] > 0)
        std::printf("measurement: %.2fx du -sk (goal at most 1.2x)\n",
                    times["PreviewMeasure"] / times["DuSk"]);
    std::printf("removal memory growth: about %ld KiB (goal under 8192)\n", removalMemoryGrowth());
    std::error_code ignored;
    fs::remove_all(root(), ignored);
    return 0;
}
