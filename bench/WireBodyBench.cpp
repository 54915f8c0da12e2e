// Reading outside bodies of 8 MiB through the control message: a valid status of about 40,000
// apps against `jq -c . <file >/dev/null` on the same file in the same run, and a body of four
// million nested brackets. Prints each read's peak heap as a multiple of the body's size
// (goal: the status under 16x, the brackets refused before any value is built) and the
// status read's median time as a multiple of jq's (goal: at most 2x).

#include "Platform/ProgramRunner.h"
#include "RatioReporter.h"
#include "RemoteCore/Channel/TermMessage.h"
#include "RemoteCore/Messages/RemoteOp.h"
#include "RemoteCore/Messages/RemoteStatus.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace {

// Every operator new of the program is counted, so a read's peak heap can be taken.
std::atomic<std::size_t> heapNow{0};
// Reset by each measuring benchmark to the current `heapNow` just before the read it times.
std::atomic<std::size_t> heapPeak{0};
// Each block starts with this many bytes holding the requested size, so the returned pointer keeps
// `malloc`'s alignment and delete can read the size back.
constexpr std::size_t header = alignof(std::max_align_t);

// Counts requested bytes, not `malloc`'s own overhead. A failed `compare_exchange_weak` reloads
// `peak`, and the loop ends once the peak is at least `now`, even when several threads race.
void* counted(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    std::size_t now = heapNow.fetch_add(size) + size;
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block + header;
}

// Steps back over the header to reach the `malloc` block and its stored size, so it needs a
// pointer that `counted` returned.
void uncounted(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - header;
    heapNow.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
// The nothrow forms turn the `bad_alloc` from `counted` into a null pointer.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept {
    uncounted(pointer);
}
void operator delete[](void* pointer) noexcept {
    uncounted(pointer);
}
// The sized forms ignore the passed size and use the one stored in the header.
void operator delete(void* pointer, std::size_t) noexcept {
    uncounted(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    uncounted(pointer);
}

namespace {

using namespace ulmar;
namespace fs = std::filesystem;

// 8 << 20 is 8,388,608 bytes, the size both bodies aim at.
constexpr std::size_t bodySize = 8 << 20;

const std::string& statusBody() {
    // Built once. Apps copied from one template are appended, and after every 1000th the status is
    // encoded and the loop stops once the text reaches `bodySize`, so the body ends a little over
    // 8 MiB. A failed encoding gives an empty text through `value_or`.
    static const std::string body = [] {
        RemoteStatus status{};
        status.date = Date::fromSeconds1970(1741618800);
        status.macName = "Studio";
        status.level = "busy";
        status.reasons = {"CPU 92%"};
        status.cpu = 92.5;
        status.cores = 12;
        status.memoryUsed = 28.5;
        status.memoryTotal = 32;
        status.pressure = "warn";
        RemoteApp app{"Helper",
                      "com.example.helper",
                      "/Applications/Example Helper.app",
                      0,
                      1.25,
                      300,
                      true,
                      false,
                      280,
                      250,
                      12};
        for (std::int32_t pid = 1; pid < 100000; ++pid) {
            app.pid = pid;
            // CPU values vary with the pid: pid % 1000 / 8 ranges from 0 to 124.875.
            app.cpu = pid % 1000 / 8.0;
            status.apps.push_back(app);
            if (status.apps.size() % 1000 == 0 &&
                wireCoder.encode(status).value_or("").size() >= bodySize)
                break;
        }
        return wireCoder.encode(status).value_or("");
    }();
    return body;
}

const std::string& bracketBody() {
    // 4,194,304 opening brackets, then as many closing ones, 8 MiB in all.
    static const std::string body = std::string(bodySize / 2, '[') + std::string(bodySize / 2, ']');
    return body;
}

fs::path statusFile() {
    // Written once into a fresh temporary folder; `main` removes that folder at the end.
    static const fs::path file = [] {
        std::string pattern = (fs::temp_directory_path() / "wire-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        fs::path path = fs::path(pattern) / "status.json";
        std::ofstream(path, std::ios::binary) << statusBody();
        return path;
    }();
    return file;
}

TermMessage messageWith(const std::string& body) {
    TermMessage message;
    message.op = RemoteOp::status;
    message.data = body;
    return message;
}

// `peakPerByte` is the multiple of the body's size that the goals refer to.
void report(benchmark::State& state, std::size_t peak, std::size_t size) {
    state.counters["bodyMiB"] = static_cast<double>(size) / 1048576.0;
    state.counters["peakHeapMiB"] = static_cast<double>(peak) / 1048576.0;
    state.counters["peakPerByte"] = static_cast<double>(peak) / static_cast<double>(size);
}

void JqStatus(benchmark::State& state) {
    std::string file = statusFile().string();
    for (auto _ : state) {
        // The path goes to the shell as `$1` and is quoted there, so it is never spliced into the
        // command text.
        auto result =
            platform::runBounded("/bin/sh", {"-c", "jq -c . <\"$1\" >/dev/null", "sh", file}, 60);
        if (result.status != 0) state.SkipWithError("jq failed (is it installed?)");
    }
    state.counters["bodyMiB"] = static_cast<double>(statusBody().size()) / 1048576.0;
}

void DecodeStatus(benchmark::State& state) {
    TermMessage message = messageWith(statusBody());
    std::size_t peak = 0, apps = 0;
    for (auto _ : state) {
        // Peak is reset to the heap already in use, so `heapPeak - base` is the read's own growth,
        // and `peak` keeps the largest over all iterations.
        std::size_t base = heapNow.load();
        heapPeak.store(base);
        auto status = message.body<RemoteStatus>();
        peak = std::max(peak, heapPeak.load() - base);
        if (!status) state.SkipWithError("the status did not decode");
        apps = status ? status->apps.size() : 0;
    }
    report(state, peak, statusBody().size());
    state.counters["apps"] = static_cast<double>(apps);
}

void RefuseBrackets(benchmark::State& state) {
    TermMessage message = messageWith(bracketBody());
    std::size_t peak = 0;
    for (auto _ : state) {
        std::size_t base = heapNow.load();
        heapPeak.store(base);
        auto status = message.body<RemoteStatus>();
        peak = std::max(peak, heapPeak.load() - base);
        // A successful decode of the bracket body counts as an error for this benchmark.
        if (status) state.SkipWithError("four million brackets were read");
    }
    report(state, peak, bracketBody().size());
}

BENCHMARK(JqStatus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeStatus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RefuseBrackets)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto times = reporter.medians();
    // Every other benchmark's median, the bracket refusal included, is printed over jq's, but only
    // when jq's is positive.
    if (times.count("JqStatus") && times["JqStatus"] > 0)
        for (const auto& [name, time] : times)
            if (name != "JqStatus")
                std::printf("%-40s %.2f x jq\n", name.c_str(), time / times["JqStatus"]);
    // Calling `statusFile` here creates the file first if `JqStatus` never ran, such as under a
    // filter, and then removes its folder.
    fs::remove_all(statusFile().parent_path());
    benchmark::Shutdown();
    return 0;
}
