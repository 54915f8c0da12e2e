#pragma once

#include "BrennCore/Store/Record.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// The family's configuration for recognising AI work: "config.json" in the data folder,
/// read only. A file that is missing or does not decode as a whole gives the defaults, which
/// a value made without arguments holds too.
struct BrennConfig {
    std::vector<std::string> agentCommands{"claude",   "codex",  "gemini",       "aider",
                                           "opencode", "goose",  "cursor-agent", "amp",
                                           "qwen",     "ollama", "llama-server", "claude-ios-sim"};
    std::vector<std::string> agentArgumentMarkers{
        "@anthropic-ai/claude-code", "claude-code/cli", "@openai/codex",
        "@google/gemini-cli",        "aider-chat",      "bin/aider"};
    std::vector<std::string> aiApps{"Claude", "ChatGPT",  "Codex",      "Cursor",  "LM Studio",
                                    "Ollama", "Windsurf", "Perplexity", "Copilot", "Zed"};
    std::vector<std::string> neverSuggest{"com.qorda.UlmarBrenn", "com.apple.finder"};
    std::optional<std::vector<std::string>> projectRoots;
    ULMAR_RECORD(BrennConfig, agentCommands, agentArgumentMarkers, aiApps, neverSuggest,
                 projectRoots)

    /// The built-in values, made once.
    static const BrennConfig& defaults();
    /// "config.json" of the data folder, or the defaults.
    static BrennConfig load();
    static BrennConfig load(const std::filesystem::path& file);
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::BrennConfig)
