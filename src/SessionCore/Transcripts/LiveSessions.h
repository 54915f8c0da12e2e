#pragma once

#include <cstddef>
#include <cstdint>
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

/// Claude Code sessions read from their JSON-lines transcripts.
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
        std::vector<Task> tasks;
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

    /// One transcript line: a JSON object (see TranscriptLines.h).
    using Line = simdjson::dom::element;
    using Lines = std::vector<Line>;
    /// The last call of a tool among lines (defined in TranscriptLines.h).
    struct ToolUse;

    // --- Meaning of the lines ---

    static void applyLine(const Line& line, Parsed& parsed);
    static void applyTool(std::string_view name, const simdjson::dom::object& input,
                          Parsed& parsed);
    static Plan::Item todoItem(const simdjson::dom::object& entry);
    /// The first entry in progress, else the first not completed: (number from 1, text).
    static std::optional<std::pair<std::int64_t, std::string>>
    currentStep(const std::vector<Plan::Item>& steps);

    static bool isNoise(const Line& line);
    static bool allNoise(const Lines& lines);
    static bool isHumanPrompt(const Line& line);
    /// The "tool_use" blocks of an assistant line.
    static Lines toolUses(const Line& line);
    static std::optional<ToolUse> lastToolUse(std::string_view name, const Lines& lines);
    /// Whether a line after `position` answers the call `id`.
    static bool hasToolResult(std::string_view id, std::size_t position, const Lines& lines);
    static bool isInterrupted(const Line& line);
    /// The verdict on a transcript's last lines, in file order.
    static Verdict verdict(const Lines& lines);
};

} // namespace ulmar
