// One waiting holder's step on a queue of 200 tickets against one `cat` of the same queue.json
// started through the runner, in the same run; prints the step's median time as a multiple of
// cat's (goal: within 2x).

#include "BrennCore/Queue/QueueOperations.h"
#include "Platform/ProgramRunner.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace ulmar;

// Made once, on first call: a fresh temporary folder whose queue JobQueue::update fills with 200
// tickets through the callback.
std::filesystem::path store() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "queue-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::filesystem::path path(pattern);
        Date now = Date::now();
        JobQueue::update(
            [&](std::vector<QueueTicket>& tickets) {
                for (int i = 0; i < 200; ++i) {
                    QueueTicket t;
                    t.id = "TICKET-" + std::to_string(1000 + i);
                    // Every ticket names this benchmark process as its holder.
                    t.holder = static_cast<std::int32_t>(getpid());
                    t.label = "xcodebuild test -scheme App" + std::to_string(i);
                    t.folder = "/home/dev/projects/app-" + std::to_string(i % 7);
                    // Creation times are spaced a tenth of a second apart in index order: ticket 0
                    // at now-100 s, ticket 100 at now-90 s, ticket 199 at now-80.1 s.
                    t.created = now - 100 + i * 0.1;
                    t.seen = now;
                    t.needs = std::vector<std::string>{"network"};
                    t.waitReasons = std::vector<std::string>{"running", "settling"};
                    // Only the first two tickets, TICKET-1000 and TICKET-1001, are running,
                    // matching the two parallel jobs the step is told to allow.
                    if (i < 2) {
                        t.state = QueueTicket::State::running;
                        t.started = now - 50;
                    }
                    tickets.push_back(std::move(t));
                }
            },
            path);
        return path;
    }();
    return folder;
}

void Cat(benchmark::State& state) {
    // The path is resolved, and the store built on first use, before the timed loop, so neither is
    // counted in cat's time.
    auto file = JobQueue::queueFile(store()).string();
    for (auto _ : state) {
        auto result = platform::runBounded("/bin/cat", {file}, 10);
        if (result.status != 0) state.SkipWithError("cat failed");
        benchmark::DoNotOptimize(result.output);
    }
}

void Step(benchmark::State& state) {
    Assessment assessment;
    assessment.recommendedParallelJobs = 2;
    // Every reader returns an empty or absent result, so the queue file is the step's only real
    // input.
    JobQueue::StepReaders readers{[] { return std::vector<RunnerOffer>{}; },
                                  [] { return std::optional<SimHealth>(); },
                                  [] { return std::int64_t{0}; },
                                  [] { return std::optional<SimLedger>(); },
                                  [] { return std::optional<JobLoad>(); }};
    for (auto _ : state) {
        // TICKET-1100 is ticket 100, waiting in the middle of the queue behind two running ones.
        auto answer =
            JobQueue::step("TICKET-1100", assessment, std::nullopt, Date::now(), readers, store());
        // Any answer other than wait means the queue state changed, and later iterations would
        // time a different case, so the run is marked as failed.
        if (answer.kind != JobQueue::Step::Kind::wait) state.SkipWithError("the ticket went");
        benchmark::DoNotOptimize(answer);
    }
}

BENCHMARK(Cat)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Step)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto times = reporter.medians();
    // The ratio is printed only when both benchmarks produced a median and cat's is positive, so a
    // skipped run never divides by zero.
    if (times.count("Cat") && times["Cat"] > 0 && times.count("Step"))
        std::printf("%-40s %.2f x cat\n", "Step", times["Step"] / times["Cat"]);
    std::filesystem::remove_all(store());
    benchmark::Shutdown();
    return 0;
}
