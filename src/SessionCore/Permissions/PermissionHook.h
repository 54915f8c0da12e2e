#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar::PermissionHook {

/// Whether Claude Code runs this program as its permission-request hook.
enum class State { off, on, elsewhere };

/// The command-line flag of hook mode.
inline constexpr std::string_view flag = "--permission-hook";
/// Suffix of the one-time backup of the settings file made before the first change.
inline constexpr const char* backupSuffix = ".before-ulmar-kovel";

/// Claude Code's user settings file.
const std::filesystem::path& settingsURL();
std::filesystem::path backupURL(const std::filesystem::path& settings);

/// The hook command for an executable: the path as one single-quoted shell word and the flag.
std::string command(const std::string& executablePath);

/// Whether an entry under "PermissionRequest" is this program's.
bool isOurs(const nlohmann::json& entry);

State state(const std::string& executablePath,
            const std::filesystem::path& settings = settingsURL());

/// With a path installs this copy's hook, without one removes every hook of this program.
/// True when the settings file afterwards shows the wished state. A settings file that exists
/// but cannot be read or is not a JSON object is left as it is (false).
bool set(const std::optional<std::string>& executablePath,
         const std::filesystem::path& settings = settingsURL());

/// Installs this copy's hook. Without an absolute executable path nothing is written and the
/// answer is false: a hook whose command is not an absolute path would never run.
bool connect(const std::optional<std::string>& executablePath,
             const std::filesystem::path& settings = settingsURL());

/// The change `set` makes to the settings object.
void edit(nlohmann::json& settings, const std::optional<std::string>& executablePath);
nlohmann::json editedHooks(nlohmann::json hooks, const std::optional<std::string>& command);

} // namespace ulmar::PermissionHook
