#include "Platform/LoginItem.h"

#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/ProgramRunner.h"
#include "Platform/Workspace.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace ulmar::platform {

namespace fs = std::filesystem;

namespace {

/// One word of an Exec line: always quoted, with the escapes of the quoting and then of string
/// values (a backslash doubles twice), and '%' doubled so that it is no field code. Nothing for
/// characters a desktop entry cannot carry.
std::optional<std::string> execWord(std::string_view word) {
    std::string out = "\"";
    for (char c : word) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$') {
            out += "\\\\";
            out += c;
        } else if (c == '\\') {
            out += "\\\\\\\\";
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

AutostartLoginItem::AutostartLoginItem(fs::path folder, std::string name, fs::path program,
                                       std::vector<std::string> arguments)
    : folder_(std::move(folder)), name_(std::move(name)), program_(std::move(program)),
      arguments_(std::move(arguments)) {}

fs::path AutostartLoginItem::autostartFolder() {
    return configFolder() / "autostart";
}

fs::path AutostartLoginItem::runningProgram() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    return std::string(self, static_cast<std::size_t>(length));
}

std::string AutostartLoginItem::entryText() const {
    auto exec = execWord(program_.string());
    if (!exec || name_.find_first_of("\n\r") != std::string::npos) return {};
    std::string line = *exec;
    for (const auto& argument : arguments_) {
        auto word = execWord(argument);
        if (!word) return {};
        line += " " + *word;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name_ + "\nExec=" + line +
           "\nTerminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItem::Status AutostartLoginItem::status() const {
    if (program_.empty()) return Status::notFound;
    auto text = readFile(entry(), 1u << 20);
    if (!text) return Status::notRegistered;
    auto values = platform::desktopEntryValues(*text);
    if (values["Hidden"] == "true" || values["X-GNOME-Autostart-enabled"] == "false")
        return Status::notRegistered;
    return Status::enabled;
}

bool AutostartLoginItem::registerItem() {
    if (program_.empty()) return false;
    std::string text = entryText();
    if (text.empty() || !createFolders(folder_, 0700)) return false;
    return writeFileAtomically(entry(), text, {.mode = 0644});
}

bool AutostartLoginItem::unregisterItem() {
    return unlink(entry().c_str()) == 0 || errno == ENOENT;
}

bool AutostartLoginItem::openSettings() {
    std::error_code error;
    if (!fs::is_directory(folder_, error)) return false;
    return startDetached("/usr/bin/xdg-open", {folder_.string()});
}

} // namespace ulmar::platform
