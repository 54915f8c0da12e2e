/*
 * Gives fixed paths under the user's home and edits JSON settings files in place. Each path is
 * computed once, on first use. updateJSONFile reads through readSettingsFile, which tells a
 * missing file (an empty object) from one whose state or content is unusable. It then keeps the
 * original bytes as a one-time backup, applies the caller's edit, resolves links to the final
 * target and writes the result atomically.
 */
#include "BrennCore/Guard/Integration.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Files.h"
#include "Platform/Folders.h"

#include <cerrno>
#include <sys/stat.h>

namespace ulmar::Integration {

namespace fs = std::filesystem;

const fs::path& home() {
    // A function-local static, computed on the first call, so later changes to the home folder are
    // not seen.
    static const fs::path folder = platform::homeFolder();
    return folder;
}

const std::string& cliLinkPath() {
    static const std::string path = (home() / ".local/bin/ulmbrenn").string();
    return path;
}

const fs::path& claudeSettingsURL() {
    static const fs::path file = home() / ".claude/settings.json";
    return file;
}

const fs::path& claudeJSONURL() {
    static const fs::path file = home() / ".claude.json";
    return file;
}

const fs::path& claudeDesktopConfigURL() {
    // An Electron program: its user data lives in the configuration home.
    static const fs::path file = platform::configFolder() / "Claude/claude_desktop_config.json";
    return file;
}

std::optional<SettingsFile> readSettingsFile(const fs::path& file) {
    SettingsFile result;
    struct stat st {};
    // lstat looks at the path itself, so a link counts as present even when its target is missing.
    if (lstat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) return std::nullopt; // cannot tell whether a file is there
        result.object = json::Json::object();
        return result;
    }
    result.existed = true;
    auto bytes = platform::readFile(file);
    if (!bytes) return std::nullopt;
    auto parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    result.bytes = std::move(*bytes);
    result.object = std::move(*parsed);
    return result;
}

void keepBackupOnce(const fs::path& backup, std::string_view bytes) {
    struct stat st {};
    // Any entry already there, or an lstat failure other than ENOENT, leaves things as they are,
    // so the first backup is never replaced by later edits.
    if (lstat(backup.c_str(), &st) == 0 || errno != ENOENT) return;
    platform::writeFileAtomically(backup, bytes, {.mode = 0600, .replace = false});
}

bool updateJSONFile(const fs::path& file, const std::function<void(json::Json& object)>& edit) {
    auto settings = readSettingsFile(file);
    if (!settings) return false;
    // The backup holds the bytes as read, before the edit; a new file gets none.
    if (settings->existed) keepBackupOnce(file.string() + backupSuffix, settings->bytes);
    edit(settings->object);
    // Dotfile managers keep such files as links: the new content goes to the file the link
    // names, written beside it and renamed onto it, so the link stays.
    auto target = platform::finalTarget(file);
    if (!target) return false;
    platform::createFolders(target->parent_path());
    std::string text;
    try {
        // A CodingError from the edited object returns false before anything is written; the
        // trailing newline ends the file.
        text = json::write(settings->object, {.pretty = true, .escapeSlash = false}) + "\n";
    } catch (const json::CodingError&) {
        return false;
    }
    return platform::writeFileAtomically(*target, text, {.mode = 0600, .replace = true});
}

} // namespace ulmar::Integration
