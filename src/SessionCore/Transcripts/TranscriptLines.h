#pragma once

#include "SessionCore/Transcripts/LiveSessions.h"

#include <simdjson.h>

#include <memory>

namespace ulmar {

struct LiveSessions::ToolUse {
    std::size_t position = 0; ///< the line's position among the lines
    std::string id;           ///< empty when the block has none
    /// The call's arguments; nothing stands for the empty object.
    std::optional<simdjson::dom::object> input;
};

/// Transcript lines parsed as JSON objects, kept alive together so that the verdict can look
/// across them.
class TranscriptLines {
public:
    /// Bytes that must be readable after a line handed over as `padded`.
    static constexpr std::size_t padding = simdjson::SIMDJSON_PADDING;

    /// Parses one line and keeps it when the whole line is one JSON object. A `padded` line is
    /// followed by `padding` readable bytes and needs no copy.
    bool add(std::string_view line, bool padded = false);
    void removeLast();
    const LiveSessions::Lines& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }

private:
    simdjson::dom::parser parser_;
    std::vector<std::unique_ptr<simdjson::dom::document>> documents_;
    LiveSessions::Lines lines_;
};

} // namespace ulmar
