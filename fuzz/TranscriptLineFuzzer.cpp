// Transcript bytes through the incremental reader, the tail read and the line meanings.
// The incremental read is checked against a plain reading that holds every pending byte.

#include "SessionCore/Transcripts/LiveSessions.h"
#include "SessionCore/Transcripts/TranscriptLines.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace ulmar;

namespace {

// The reader's resume offset and the selected lines it has reported so far. Each scan keeps one of
// these across both appends, and the two are compared by value after each append.
struct Outcome {
    std::uint64_t offset = 0;
    std::vector<std::string> lines;
    bool operator==(const Outcome&) const = default;
};

// A line is kept when it contains any of the reader's needles, so an empty needle list keeps
// nothing.
bool selected(std::string_view line) {
    for (auto needle : TranscriptFile::needles)
        if (line.find(needle) != std::string_view::npos) return true;
    return false;
}

// Pending bytes grow by reads of `chunk`; lines are taken up to the last newline; pending bytes
// without a newline beyond `giveUp` are skipped.
void plainRead(std::string_view file, Outcome& outcome, const TranscriptFile::Limits& limits) {
    const std::uint64_t size = file.size();
    std::string pending;
    // The offset moves only past whole lines or skipped runs. Bytes still pending without a
    // newline when the file ends are dropped here and read again on the next call.
    while (outcome.offset + pending.size() < size) {
        std::uint64_t from = outcome.offset + pending.size();
        std::string_view chunk = file.substr(from, limits.chunk);
        if (chunk.empty()) break;
        pending += chunk;
        std::size_t last = pending.rfind('\n');
        if (last == std::string::npos) {
            // With chunk 5 and giveUp 8, two reads leave 10 bytes with no newline. That is more
            // than 8, so the offset moves past all 10 and they are never reported. A giveUp of 0
            // skips every newline-free read at once.
            if (pending.size() > limits.giveUp) {
                outcome.offset += pending.size();
                pending.clear();
            }
            continue;
        }
        std::string_view taken(pending.data(), last + 1);
        while (!taken.empty()) {
            std::size_t newline = taken.find('\n');
            std::string_view line = taken.substr(0, newline);
            // The view ends at a newline, so find always succeeds here, and each pass removes one
            // line together with its newline.
            taken.remove_prefix(newline + 1);
            if (!line.empty() && selected(line)) outcome.lines.emplace_back(line);
        }
        outcome.offset += last + 1;
        pending.clear();
    }
}

// An anonymous in-memory file that the reader opens through its /proc descriptor path, like a file
// on disk. Bytes are appended at `written`, and any short write aborts the run.
struct MemoryFile {
    MemoryFile() : descriptor(::memfd_create("transcript", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
    void append(std::string_view bytes) {
        if (::pwrite(descriptor, bytes.data(), bytes.size(), written) !=
            static_cast<ssize_t>(bytes.size()))
            std::abort();
        written += bytes.size();
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor); }
    int descriptor;
    off_t written = 0;
};

void exerciseLines(const LiveSessions::Lines& lines) {
    (void)LiveSessions::allNoise(lines);
    (void)LiveSessions::verdict(lines);
    if (auto use = LiveSessions::lastToolUse("AskUserQuestion", lines))
        (void)LiveSessions::hasToolResult(use->id, use->position, lines);
}

// The parser is static and reused across lines. Text that is not valid JSON is skipped before any
// meaning is applied.
void exerciseLine(std::string_view text, LiveSessions::Parsed& parsed) {
    static simdjson::dom::parser parser;
    simdjson::dom::element line;
    if (parser.parse(text.data(), text.size()).get(line) != simdjson::SUCCESS) return;
    LiveSessions::applyLine(line, parsed);
    (void)LiveSessions::isNoise(line);
    (void)LiveSessions::isHumanPrompt(line);
    (void)LiveSessions::isInterrupted(line);
    (void)LiveSessions::toolUses(line);
    (void)LiveSessions::facts(line);
}

} // namespace

// The first four bytes are settings rather than transcript, so shorter inputs have nothing to
// read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Small limits reach every branch of the reader with small inputs.
    const TranscriptFile::Limits limits{1u + data[0] % 48u, static_cast<std::size_t>(data[1]) * 2u};
    // Worked numbers: chunk is 1 to 48, giveUp is an even number from 0 to 510, split is 0 to
    // size-4 (so either part may be empty), and the tail budget is 1 to 766.
    const std::size_t split = size > 4 ? data[2] % (size - 4 + 1) : 0;
    const std::size_t budget = 1u + data[3] * 3u;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

    // Two scans: one of a prefix, one after the rest was appended.
    MemoryFile memory;
    // Without a memory file there is nothing to compare, so the run ends quietly.
    if (memory.descriptor < 0) return 0;
    Outcome mine, plain;
    // After the second append both scans resume from their own saved offsets. This checks that a
    // line cut by the first scan's end is reported once, whole, on the second scan.
    for (std::string_view part : {bytes.substr(0, split), bytes.substr(split)}) {
        memory.append(part);
        auto file = TranscriptFile::open(memory.path());
        if (!file) std::abort();
        file->readNewLines(
            mine.offset, file->size(),
            [&](std::string_view line) {
                // The incremental reader must hand over only non-empty lines that contain a
                // needle, which is the same filter the plain reading applies.
                if (line.empty() || !selected(line)) std::abort();
                mine.lines.emplace_back(line);
            },
            limits);
        // The plain reading sees exactly the bytes written so far, from its own saved offset.
        plainRead(bytes.substr(0, static_cast<std::size_t>(memory.written)), plain, limits);
        if (!(mine == plain)) std::abort();
    }

    // This read, the per-line meanings and the tail read are exercised only for crashes; their
    // results are not compared.
    LiveSessions::Parsed parsed;
    LiveSessions::readNewLines(memory.path(), parsed, limits);
    TranscriptLines selectedLines;
    LiveSessions::Parsed applied;
    for (const auto& line : mine.lines) {
        selectedLines.add(line);
        exerciseLine(line, applied);
    }
    (void)LiveSessions::currentStep(applied.steps());
    (void)applied.plan.allCompleted();
    exerciseLines(selectedLines.lines());

    TranscriptLines tail;
    LiveSessions::readTail(memory.path(), budget, tail);
    exerciseLines(tail.lines());
    return 0;
}
