#pragma once

#include "SessionCore/Transcripts/LiveSessions.h"

#include <simdjson.h>

namespace ulmar {

/// The facts of transcript lines, each line parsed by one parser and its document let go, so
/// that a tail costs little more than its bytes.
class TranscriptLines {
public:
    /// Bytes that must be readable after a line handed over as `padded`.
    static constexpr std::size_t padding = simdjson::SIMDJSON_PADDING;

    /// Parses one line and keeps its facts when the whole line is one JSON object. A `padded`
    /// line is followed by `padding` readable bytes and needs no copy.
    bool add(std::string_view line, bool padded = false);
    void removeLast();
    const LiveSessions::Lines& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }

private:
    simdjson::dom::parser parser_;
    LiveSessions::Lines lines_;
};

} // namespace ulmar
