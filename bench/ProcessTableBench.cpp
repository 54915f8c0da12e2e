// One full read of the process table against `ps -e -o pid=,ppid=` on the same machine, in the
// same run; prints each read's median time as a multiple of the ps run's.

#include "BrennCore/Guard/ProcessTable.h"
#include "Platform/ProgramRunner.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using namespace ulmar;

std::filesystem::path hungFile() {
    static const std::filesystem::path file = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "process-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern) / "hung-v2.json";
    }();
    return file;
}

void Ps(benchmark::State& state) {
    for (auto _ : state) {
        auto result = platform::runBounded("/bin/ps", {"-e", "-o", "pid=,ppid="}, 10);
        if (result.status != 0) state.SkipWithError("ps failed");
        benchmark::DoNotOptimize(result.output);
    }
}

// A new table every time: every command line is read (what a program's first read costs).
void ProcessTableReadCold(benchmark::State& state) {
    std::size_t processes = 0;
    for (auto _ : state) {
        ProcessTable table(platform::ProcessInfo::system(), hungFile(), Clock::system());
        processes = table.read(2.0).size();
    }
    state.counters["processes"] = static_cast<double>(processes);
}

// One table read again and again: command lines come from its cache (the sampling pass's case).
void ProcessTableReadWarm(benchmark::State& state) {
    ProcessTable table(platform::ProcessInfo::system(), hungFile(), Clock::system());
    table.read(2.0);
    std::size_t processes = 0;
    for (auto _ : state)
        processes = table.read(2.0).size();
    state.counters["processes"] = static_cast<double>(processes);
}

// The cheap facts alone.
void ProcessTableBasic(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t count = 0;
        for (auto pid : ProcessTable::allPIDs())
            if (ProcessTable::basicReading(pid)) ++count;
        benchmark::DoNotOptimize(count);
    }
}

BENCHMARK(Ps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProcessTableReadCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProcessTableReadWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProcessTableBasic)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto times = reporter.medians();
    if (times.count("Ps") && times["Ps"] > 0)
        for (const auto& [name, time] : times)
            if (name != "Ps") std::printf("%-40s %.2f x ps\n", name.c_str(), time / times["Ps"]);
    std::filesystem::remove_all(hungFile().parent_path());
    benchmark::Shutdown();
    return 0;
}
