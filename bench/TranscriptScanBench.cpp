// Transcript reader against `cat` of the same files into /dev/null, on transcripts generated
// into a temporary folder: a first scan (every byte read once) and a refresh where nothing
// changed (one metadata look per file), the first also in a fresh process as a program would
// meet it. Prints each median as a ratio to cat at the end.

#include "SessionCore/Transcripts/LiveSessions.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared so that `posix_spawn` can hand this process's environment to `cat` and to the fresh
// scanning child.
extern char** environ;

using namespace ulmar;
namespace fs = std::filesystem;

namespace {

// The generated transcripts, filled once by `generate` in `main` before any benchmark runs and
// then only read by them.
struct Corpus {
    fs::path root;                  // the projects folder
    std::vector<std::string> files; // every transcript, for cat
    // Sum of the sizes of `files` only; the 200 old transcripts are left out, so every
    // bytes-per-second figure counts just what `cat` reads.
    std::uint64_t bytes = 0;
};

Corpus corpus;

// Word pool that `Writer::text` draws from, with code-like tokens such as a path and a compiler
// word among plain ones.
const char* const words[] = {
    "the",    "function",   "returns", "value",     "error",    "file",         "test",
    "build",  "TaskRunner", "config",  "Compiling", "warning:", "src/main.cpp", "return",
    "const",  "auto",       "Each",    "line",      "with",     "Texture",      "cache",
    "update", "passed",     "failed",  "module",    "index",    "The",          "result"};

// All output comes from one `mt19937` seeded in the constructor, so the same seed and the same
// order of calls give byte-identical transcripts.
class Writer {
public:
    explicit Writer(std::uint32_t seed) : random_(seed) {}

    // Escaped JSON text of about `length` bytes: words, code punctuation and newlines.
    std::string text(std::size_t length) {
        // After each word a roll of 0..99 picks the separator: 0-7 an escaped newline, 8-9 an
        // escaped quote, 10-11 "(); ", otherwise a space. The loop stops only once `length` is
        // reached, so the text can run one word and separator past it, which the 16 spare reserved
        // bytes usually absorb.
        std::string out;
        out.reserve(length + 16);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
        std::uniform_int_distribution<int> roll(0, 99);
        while (out.size() < length) {
            out += words[pick(random_)];
            int r = roll(random_);
            out += r < 8 ? "\\n" : r < 10 ? "\\\"" : r < 12 ? "(); " : " ";
        }
        return out;
    }

    std::string prompt() {
        return R"({"parentUuid":"p","isSidechain":false,"type":"user","message":{"role":"user","content":")" +
               text(200) + R"("},"uuid":"u","timestamp":"2026-01-01T00:00:00Z"})";
    }
    // The stop reason is spliced in as given, and the reply text is 400 to 3000 bytes.
    std::string assistant(const char* stop) {
        return R"({"parentUuid":"p","isSidechain":false,"type":"assistant","message":{"role":"assistant","stop_reason":")" +
               std::string(stop) + R"(","content":[{"type":"text","text":")" +
               text(size(400, 3000)) + R"("}]},"uuid":"u"})";
    }
    std::string toolUse(const std::string& id) {
        return R"({"isSidechain":false,"type":"assistant","message":{"stop_reason":"tool_use","content":[{"type":"tool_use","id":")" +
               id + R"(","name":"Bash","input":{"command":")" + text(120) + R"("}}]}})";
    }
    // `id` must match the one passed to `toolUse` so that the result pairs with its call.
    std::string toolResult(const std::string& id, std::size_t length) {
        return R"({"isSidechain":false,"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")" +
               id + R"(","content":")" + text(length) + R"("}]},"uuid":"u"})";
    }
    std::string todo() {
        return R"({"type":"assistant","message":{"stop_reason":"tool_use","content":[{"type":"tool_use","id":"t","name":"TodoWrite","input":{"todos":[{"content":"Read","status":"completed","activeForm":"Reading"},{"content":"Fix","status":"in_progress","activeForm":"Fixing"},{"content":"Test","status":"pending","activeForm":"Testing"}]}}]}})";
    }

    // A tool output: mostly small, sometimes large, rarely several megabytes.
    std::size_t outputLength() {
        // A draw of 0..999: 0-2 (0.3%) gives 2-8 MB, 3-39 (3.7%) gives 50-500 KB, and the
        // remaining 96% give 200 bytes to 20 KB.
        int r = std::uniform_int_distribution<int>(0, 999)(random_);
        if (r < 3) return size(2'000'000, 8'000'000);
        if (r < 40) return size(50'000, 500'000);
        return size(200, 20'000);
    }
    // Both bounds are inclusive, as `uniform_int_distribution` draws from the closed range.
    std::size_t size(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }

private:
    std::mt19937 random_;
};

// `written` counts each line plus its newline, and `target` is checked only before each step, so a
// file can run past it by the last tool result (up to 8 MB) plus the closing two lines.
void writeTranscript(const fs::path& file, std::size_t target, Writer& writer) {
    std::ofstream out(file, std::ios::binary);
    std::size_t written = 0, call = 0;
    auto line = [&](const std::string& text) {
        out << text << '\n';
        written += text.size() + 1;
    };
    line(R"({"type":"custom-title","customTitle":"Generated session"})");
    while (written < target) {
        line(writer.prompt());
        for (int step = 0; step < 6 && written < target; ++step) {
            std::string id = "toolu_" + std::to_string(++call);
            line(writer.toolUse(id));
            line(writer.toolResult(id, writer.outputLength()));
            if (call % 25 == 0) line(writer.todo());
        }
        line(writer.assistant("end_turn"));
        line(R"({"type":"last-prompt","lastPrompt":"next step please"})");
    }
}

// Files of 100 KB to 12 MB go into 24 project folders in turn until the measured total reaches
// `totalBytes`; the last file can push the total well past it.
void generate(std::uint64_t totalBytes) {
    char pattern[] = "/tmp/ulmar-bench-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    corpus.root = fs::path(pattern) / "projects";
    // A fixed seed, so a given `ULMAR_BENCH_MB` always yields the same corpus.
    Writer writer(20261216);
    std::uint64_t total = 0;
    for (int n = 0; total < totalBytes; ++n) {
        fs::path project = corpus.root / ("-Users-dev-project-" + std::to_string(n % 24));
        fs::create_directories(project);
        fs::path file = project / ("session-" + std::to_string(n) + ".jsonl");
        writeTranscript(file, writer.size(100'000, 12'000'000), writer);
        corpus.files.push_back(file.string());
        total += fs::file_size(file);
    }
    // Old transcripts: listed, looked at, never read.
    for (int n = 0; n < 200; ++n) {
        // Ten old folders of 20 files each; they are not put in `corpus.files`, so `cat` never
        // reads them.
        fs::path file = corpus.root / ("-Users-dev-old-" + std::to_string(n % 10)) /
                        ("old-" + std::to_string(n) + ".jsonl");
        fs::create_directories(file.parent_path());
        writeTranscript(file, 20'000, writer);
        // Both access and modification times are set to 1,000,000,000 seconds after the epoch, far
        // older than the freshly written transcripts.
        timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    corpus.bytes = total;
}

void runCat() {
    // Arguments point into the strings of `corpus.files`, so the vector must not change until the
    // spawn returns; the list ends with a null pointer, as `posix_spawn` requires.
    std::vector<char*> arguments{const_cast<char*>("cat")};
    for (auto& file : corpus.files)
        arguments.push_back(file.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, so `cat` pays only for reading and for the
    // write calls.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, "/bin/cat", &actions, nullptr, arguments.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal or a non-zero exit from `cat` ends the whole run at once.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
}

void Cat(benchmark::State& state) {
    for (auto _ : state)
        runCat();
    setBytes(state);
}

// A new reader each iteration, so no state carries over between scans; `items` reports the count
// from the last one.
void FirstScan(benchmark::State& state) {
    std::size_t items = 0;
    for (auto _ : state) {
        LiveSessions reader(corpus.root);
        items = reader.scan().size();
    }
    state.counters["items"] = static_cast<double>(items);
    setBytes(state);
}

// The first scan as a program's first scan: a new process each time, started like cat.
void FirstScanFreshProcess(benchmark::State& state) {
    // The running program's own path, read from Linux's /proc, so the child runs this same binary.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string flag = "--scan-once", root = corpus.root.string();
    // Starts the child in `main`'s "--scan-once" branch on the same folder.
    char* arguments[] = {self.data(), flag.data(), root.data(), nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, arguments, environ) != 0)
            std::abort();
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    }
    setBytes(state);
}

// The first scan happens before timing starts, so only rescans of files that did not change are
// measured; no byte count is set here.
void UnchangedRefresh(benchmark::State& state) {
    LiveSessions reader(corpus.root);
    reader.scan();
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.scan());
}

} // namespace

int main(int argc, char** argv) {
    // Child mode for `FirstScanFreshProcess`: exit status 1 when the scan finds nothing, which the
    // parent treats as a failure and aborts.
    if (argc == 3 && std::string_view(argv[1]) == "--scan-once") {
        LiveSessions reader(argv[2]);
        return reader.scan().empty() ? 1 : 0;
    }
    std::uint64_t megabytes = 400;
    if (const char* size = std::getenv("ULMAR_BENCH_MB"))
        megabytes = std::strtoull(size, nullptr, 10);
    // MiB to bytes: the default 400 becomes 419,430,400.
    generate(megabytes << 20);
    std::cout << "Generated " << corpus.files.size() << " transcripts, " << (corpus.bytes >> 20)
              << " MiB, in " << corpus.root.parent_path() << "\n";
    runCat(); // into the page cache: every run reads from memory

    // Registered by hand because they need the corpus built first; each runs for at least 2
    // seconds.
    benchmark::RegisterBenchmark("Cat", Cat)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);
    benchmark::RegisterBenchmark("FirstScan", FirstScan)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);
    benchmark::RegisterBenchmark("FirstScanFreshProcess", FirstScanFreshProcess)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);
    benchmark::RegisterBenchmark("UnchangedRefresh", UnchangedRefresh)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);
    // Comes after registration and takes benchmark flags such as filters off the command line.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto times = reporter.medians();
    // Ratios are printed only when `Cat` has a positive median to divide by.
    if (double cat = times["Cat"]; cat > 0) {
        std::cout << "\nFirst scan / cat:                  " << times["FirstScan"] / cat << "\n"
                  << "First scan in a fresh process / cat: " << times["FirstScanFreshProcess"] / cat
                  << "\n"
                  << "Unchanged refresh / cat:           " << times["UnchangedRefresh"] / cat
                  << "\n";
    }
    // Removes the whole `mkdtemp` folder, the parent of the projects folder.
    fs::remove_all(corpus.root.parent_path());
    return 0;
}
