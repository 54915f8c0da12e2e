#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar::Integration {

// Locations in the current user's home folder, each made once.
const std::filesystem::path& home();
/// The command link ".local/bin/ulmbrenn".
const std::string& cliLinkPath();
/// Claude Code's user settings ".claude/settings.json".
const std::filesystem::path& claudeSettingsURL();
/// Claude Code's state file ".claude.json".
const std::filesystem::path& claudeJSONURL();
/// Claude Desktop's configuration, in the configuration home ($XDG_CONFIG_HOME/Claude).
const std::filesystem::path& claudeDesktopConfigURL();

/// Suffix of the one-time backup that the editor keeps beside a file it changes.
inline constexpr const char* backupSuffix = ".bak-ulmbrenn";

/// A settings file as read: whether something was there, its bytes and the object it holds
/// (an empty object when nothing was there).
struct SettingsFile {
    bool existed = false;
    std::string bytes;
    nlohmann::json object;
};

/// Reads a settings file that must hold a JSON object. Nothing when a file exists but cannot
/// be read, is not JSON or is not an object, or when the path's state cannot be known.
std::optional<SettingsFile> readSettingsFile(const std::filesystem::path& file);

/// Keeps `bytes` at `backup` unless something is there already; private to the user.
void keepBackupOnce(const std::filesystem::path& backup, std::string_view bytes);

/// Changes one JSON settings file of an AI tool: reads it (a missing file counts as an empty
/// object), lets `edit` change the object, and writes it back whole, pretty-printed with sorted
/// keys. A file that exists but cannot be read, is not JSON or is not an object is never
/// touched. Before the first change the file's bytes are kept beside it once. A rewrite keeps
/// the file's permissions; a new file is private to the user. A link is written through: its
/// final target gets the new content and the link stays. True only when the file was written.
bool updateJSONFile(const std::filesystem::path& file,
                    const std::function<void(nlohmann::json& object)>& edit);

} // namespace ulmar::Integration
