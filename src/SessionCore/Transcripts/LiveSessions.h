#pragma once

#include "BrennCore/Store/Clock.h"
#include "RemoteCore/Progress/LiveProgress.h"
#include "SessionCore/Herdr/HerdrTerminal.h"
#include "SessionCore/Transcripts/TranscriptFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The line operations work on simdjson's DOM; its header is heavy, so only names here.
namespace simdjson::dom {
class element;
class object;
} // namespace simdjson::dom

namespace ulmar {

class TranscriptLines;

/// Claude Code sessions read from their JSON-lines transcripts: one folder per project under
/// the root, one transcript per session. Each transcript is read incrementally: only what was
/// appended since the last scan is read, and a file that did not change is not opened.
/// Scans may run at the same time on one reader.
class LiveSessions {
public:
    /// The plan written by the plan tools (`update_plan`, TodoWrite).
    struct Plan {
        /// One entry: also the shape of a step list's entries.
        struct Item {
            std::string text;
            std::string status;
            bool operator==(const Item&) const = default;
        };
        std::vector<Item> items;

        /// At least one item, and every item "completed".
        bool allCompleted() const;
        bool operator==(const Plan&) const = default;
    };

    /// One task written by TaskCreate and changed by TaskUpdate.
    struct Task {
        std::string id;
        std::string text;
        std::string status;
        bool operator==(const Task&) const = default;
    };

    /// What was gathered from one transcript's lines so far.
    struct Parsed {
        std::uint64_t offset = 0; ///< bytes consumed: 0, just past a newline or a given-up line
        std::optional<std::string> title;
        std::optional<std::string> prompt;
        Plan plan;
        /// By number, which is also the order of creation: an update finds its task at once.
        std::map<std::int64_t, Task> tasks;
        std::int64_t nextTask = 1;

        /// The plan's items when the plan has any, else the tasks as (text, status).
        std::vector<Plan::Item> steps() const;
        bool operator==(const Parsed&) const = default;
    };

    /// Whether a session works, waits for the user (maybe with its question) or is done.
    struct Verdict {
        enum class Kind { waiting, working, done };
        Kind kind = Kind::working;
        std::optional<std::string> text;
        bool operator==(const Verdict&) const = default;
    };

    /// A transcript is listed while written to in the last half hour.
    static constexpr double listedFor = 1800;
    /// Done sessions show for 900 s after the last write (900 included), working ones 1200 s.
    static constexpr double doneShownFor = 900;
    static constexpr double workingShownFor = 1200;
    /// Tail windows, tried while the smaller one finds no line.
    static constexpr std::size_t tailBudgets[] = {262'144, 2'097'152, 16'777'216};
    static constexpr std::size_t promptTitleLength = 60;

    using Found = std::pair<std::string, LiveProgress::Item>; ///< (project folder name, item)

    explicit LiveSessions(std::filesystem::path root, const Clock& clock = Clock::system());
    LiveSessions(const LiveSessions&) = delete;
    LiveSessions& operator=(const LiveSessions&) = delete;

    /// `.claude/projects` in the home folder.
    static std::filesystem::path defaultRoot();

    /// Items of the transcripts written in the last half hour, in listing order. Never fails:
    /// what cannot be read is left out.
    std::vector<Found> scan();
    std::vector<LiveProgress::Item> scanItems();
    /// A scan merged with the given herdr terminals.
    std::vector<LiveProgress::Item> progress(const std::vector<HerdrTerminal>& terminals);

    /// The transcript items, a blocked Claude terminal marking the one transcript of its
    /// project as waiting, followed by items of the terminals that need one.
    static std::vector<LiveProgress::Item> merge(const std::vector<Found>& transcripts,
                                                 const std::vector<HerdrTerminal>& terminals);
    /// Claude Code's project folder name for a working folder: links resolved, every
    /// character but ASCII letters and digits made "-".
    static std::string projectKey(std::string_view folder);

    /// Reads the transcript's complete new lines into `parsed`, starting over when the file is
    /// smaller than the offset. False when the file could not be opened or a read failed.
    static bool readNewLines(const std::filesystem::path& file, Parsed& parsed,
                             const TranscriptFile::Limits& limits = {});
    /// The tail's user and assistant lines within `budget` bytes into `lines`; true when the
    /// window reached the start of the file.
    static bool readTail(const std::filesystem::path& file, std::size_t budget,
                         TranscriptLines& lines);
    /// The tail for the verdict, its window growing while it finds no line. False when the
    /// file could not be opened.
    static bool tail(const std::filesystem::path& file, TranscriptLines& lines);

    /// What was read of a transcript so far, when it is followed.
    std::optional<Parsed> parsed(const std::filesystem::path& file) const;

    /// One transcript line: a JSON object (see TranscriptLines.h).
    using Line = simdjson::dom::element;

    /// What the verdict needs of one tail line; the line's document is not kept.
    struct LineFacts {
        /// One "tool_use" block of an assistant line.
        struct Use {
            std::string name;
            std::string id; ///< empty when the block has none
            /// For the question and wrap-up tools: the first question's text, the "ask" text.
            std::optional<std::string> question, ask;
        };
        std::string type; ///< the line's "type" text, empty when it has none
        bool sidechain = false;
        bool noise = false;
        bool humanPrompt = false;
        bool interrupted = false;
        std::optional<std::string> stopReason; ///< the message's "stop_reason" text
        std::vector<Use> uses;
        std::vector<std::string> results; ///< the tool_use_id texts of "tool_result" blocks
    };
    using Lines = std::vector<LineFacts>;
    /// The last call of a tool among lines.
    struct ToolUse {
        std::size_t position = 0; ///< the line's position among the lines
        std::string id;           ///< empty when the block has none
        std::optional<std::string> question, ask;
    };

    // --- Meaning of the lines ---

    static void applyLine(const Line& line, Parsed& parsed);
    static void applyTool(std::string_view name, const simdjson::dom::object& input,
                          Parsed& parsed);
    static Plan::Item todoItem(const simdjson::dom::object& entry);
    /// The first entry in progress, else the first not completed: (number from 1, text).
    static std::optional<std::pair<std::int64_t, std::string>>
    currentStep(const std::vector<Plan::Item>& steps);

    /// The facts of one line.
    static LineFacts facts(const Line& line);
    static bool isNoise(const Line& line);
    static bool allNoise(const Lines& lines);
    static bool isHumanPrompt(const Line& line);
    /// The "tool_use" blocks of an assistant line.
    static std::vector<Line> toolUses(const Line& line);
    static std::optional<ToolUse> lastToolUse(std::string_view name, const Lines& lines);
    /// Whether a line after `position` answers the call `id`.
    static bool hasToolResult(std::string_view id, std::size_t position, const Lines& lines);
    static bool isInterrupted(const Line& line);
    /// The verdict on a transcript's last lines, in file order.
    static Verdict verdict(const Lines& lines);

private:
    /// What identifies a file's content for a reader that only appends.
    struct Stamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    /// What an item shows of the parsed facts, worked out once per read that changed them.
    struct Shown {
        std::string title;
        std::int64_t steps = 0;
        std::optional<std::pair<std::int64_t, std::string>> current;
    };
    static Shown shown(const Parsed& parsed);

    struct Entry {
        Parsed parsed;
        Shown shown;
        std::optional<Stamp> readTo;        ///< the file as it was when last read to its end
        std::optional<Stamp> tailOf;        ///< the file whose tail gave `tailVerdict`
        std::optional<Verdict> tailVerdict; ///< nothing: no line, or only noise lines
    };

    std::optional<LiveProgress::Item> refresh(const std::string& file, const Stamp& stamp,
                                              Date modified, Date now);

    const std::filesystem::path root_;
    const Clock& clock_;
    mutable std::mutex lock_;             ///< guards parsed_
    std::map<std::string, Entry> parsed_; ///< per transcript path
};

} // namespace ulmar
