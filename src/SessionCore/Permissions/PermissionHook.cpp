/*
 * Installs, removes and inspects this program's entry among the PermissionRequest hooks in Claude
 * Code's user settings JSON. An entry counts as ours when any of its hook commands ends in a space
 * and the hook flag. `state` compares those commands with the exact command built for one
 * executable, which separates on from elsewhere. `set` reads the file, keeps a one-time backup of
 * bytes that existed, rewrites the file through `edit` and `editedHooks`, and then reads it again
 * with `state` to confirm. `connect` first demands an absolute path.
 */
#include "SessionCore/Permissions/PermissionHook.h"

#include "BrennCore/Guard/Integration.h"
#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Text.h"
#include "SessionCore/Permissions/PermissionAsks.h"

namespace ulmar::PermissionHook {

namespace fs = std::filesystem;
using json::Json;

namespace {

// The event key as a std::string, so it serves find, erase and operator[] on the JSON object
// alike.
const std::string event(PermissionAsks::hookEvent);

// Also true for an empty array; callers check this before iterating, so find is only ever called
// on objects.
bool isArrayOfObjects(const Json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

} // namespace

const fs::path& settingsURL() {
    return Integration::claudeSettingsURL();
}

fs::path backupURL(const fs::path& settings) {
    return settings.string() + backupSuffix;
}

std::string command(const std::string& executablePath) {
    return text::shellQuoted(executablePath) + " " + std::string(flag);
}

// Matching by suffix rather than by the whole command also claims entries of copies at other
// paths, e.g. "'/old/place/app' --permission-hook".
bool isOurs(const Json& entry) {
    if (!entry.is_object()) return false;
    auto hooks = entry.find("hooks");
    if (hooks == entry.end() || !isArrayOfObjects(*hooks)) return false;
    const std::string suffix = " " + std::string(flag);
    for (const auto& hook : *hooks) {
        auto command = hook.find("command");
        if (command != hook.end() && command->is_string() &&
            command->get_ref<const std::string&>().ends_with(suffix))
            return true;
    }
    return false;
}

// A missing or unreadable file is treated as an empty object and gives off. Returns on at the
// first command equal to command(executablePath); elsewhere means entries of ours exist but none
// has this path.
State state(const std::string& executablePath, const fs::path& settings) {
    auto file = Integration::readSettingsFile(settings);
    Json object = file ? std::move(file->object) : Json::object();
    auto hooks = object.find("hooks");
    if (hooks == object.end() || !hooks->is_object()) return State::off;
    auto entries = hooks->find(event);
    if (entries == hooks->end() || !isArrayOfObjects(*entries)) return State::off;
    bool any = false;
    const std::string wanted = command(executablePath);
    for (const auto& entry : *entries) {
        if (!isOurs(entry)) continue;
        any = true;
        for (const auto& hook : entry.at("hooks")) {
            auto text = hook.find("command");
            if (text != hook.end() && text->is_string() &&
                text->get_ref<const std::string&>() == wanted)
                return State::on;
        }
    }
    return any ? State::elsewhere : State::off;
}

// Drops every entry of ours and keeps the others in order, then appends one fresh entry with a
// 5-second timeout when a command is given. A value under the key that is not an array of objects
// is discarded. Removing with no foreign entries left deletes the key instead of leaving an empty
// array.
Json editedHooks(Json hooks, const std::optional<std::string>& command) {
    if (!hooks.is_object()) hooks = Json::object();
    Json entries = Json::array();
    if (auto it = hooks.find(event); it != hooks.end() && isArrayOfObjects(*it))
        for (const auto& entry : *it)
            if (!isOurs(entry)) entries.push_back(entry);
    if (command) {
        Json hook = {{"type", "command"}, {"command", *command}, {"timeout", 5}};
        entries.push_back(Json{{"hooks", Json::array({hook})}});
        hooks[event] = std::move(entries);
    } else if (entries.empty()) {
        hooks.erase(event);
    } else {
        hooks[event] = std::move(entries);
    }
    return hooks;
}

void edit(Json& settings, const std::optional<std::string>& executablePath) {
    auto it = settings.find("hooks");
    Json hooks = it != settings.end() && it->is_object() ? *it : Json::object();
    std::optional<std::string> hookCommand;
    if (executablePath) hookCommand = command(*executablePath);
    hooks = editedHooks(std::move(hooks), hookCommand);
    // An object left empty removes "hooks" from the settings altogether.
    if (hooks.empty())
        settings.erase("hooks");
    else
        settings["hooks"] = std::move(hooks);
}

bool set(const std::optional<std::string>& executablePath, const fs::path& settings) {
    auto file = Integration::readSettingsFile(settings);
    if (!file) return false;
    // Nothing is written when readSettingsFile gives nothing. For removal, success means `state`
    // reports off, so no entry of ours remains.
    if (file->existed) Integration::keepBackupOnce(backupURL(settings), file->bytes);
    Integration::updateJSONFile(settings, [&](Json& object) { edit(object, executablePath); });
    return executablePath ? state(*executablePath, settings) == State::on
                          : state("", settings) == State::off;
}

bool connect(const std::optional<std::string>& executablePath, const fs::path& settings) {
    // Rejects a missing or empty path, or one not starting with '/', before the file is read.
    if (!executablePath || executablePath->empty() || executablePath->front() != '/') return false;
    return set(executablePath, settings);
}

} // namespace ulmar::PermissionHook
