/*
 * Builds single transcript records as JSON text by plain concatenation, so each argument is pasted
 * in verbatim: quotes or backslashes in it are not escaped, and toolLine's input must already be a
 * JSON value such as an object.
 */
#pragma once

// Transcript lines as Claude Code writes them, one JSON object per line (no newline).

#include <string>

namespace ulmar::test {

// The id pairs a tool call with the toolResult line built from the same id; stop defaults to the
// tool_use stop reason that a pending call carries.
inline std::string toolLine(const std::string& name, const std::string& input,
                            const std::string& id = "", const std::string& stop = "tool_use") {
    return R"({"type":"assistant","message":{"stop_reason":")" + stop +
           R"(","content":[{"type":"tool_use","id":")" + id + R"(","name":")" + name +
           R"(","input":)" + input + "}]}}";
}

inline std::string prompt(const std::string& text) {
    return R"({"type":"user","message":{"role":"user","content":")" + text + R"("}})";
}

inline std::string toolResult(const std::string& id) {
    return R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":")" + id +
           R"(","content":"ok"}]}})";
}

inline std::string assistantEnd(const std::string& reason) {
    return R"({"type":"assistant","message":{"stop_reason":")" + reason +
           R"(","content":[{"type":"text","text":"All set."}]}})";
}

inline std::string customTitle(const std::string& title) {
    return R"({"type":"custom-title","customTitle":")" + title + R"("})";
}

inline std::string lastPrompt(const std::string& text) {
    return R"({"type":"last-prompt","lastPrompt":")" + text + R"("})";
}

} // namespace ulmar::test
