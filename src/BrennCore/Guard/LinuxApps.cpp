/*
 * Maps processes to desktop applications using installed desktop entries, control group paths and
 * package folders. The constructor indexes the entries by lower-cased id, by entry file and by
 * program path, with links resolved as well. application tries a package folder first, then the
 * control group's app unit looked up by id, then the executable path. names turns the result into
 * lower-cased, space-separated names for comparison. The static helpers read only strings and hold
 * no state; shared builds one instance from the installed entries.
 */
#include "BrennCore/Guard/LinuxApps.h"

#include "BrennCore/Guard/ProcessTable.h"
#include "Platform/Text.h"

#include <filesystem>

namespace ulmar {

namespace {

// Trailing slashes are dropped first, so "/snap/foo/" gives "foo"; a path without a slash comes
// back whole, because npos + 1 wraps to 0.
std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path.substr(path.rfind('/') + 1));
}

// Unit names escape bytes as "\xNN" ("-" inside an identifier is "\x2d").
std::string unescapedUnit(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Needs the backslash, an x and two more characters, which i + 3 < size guarantees; "\x2d"
        // becomes "-", while a non-hex digit or "\x00" keeps the backslash as a literal character.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            unsigned value = 0;
            bool hex = true;
            for (char c : name.substr(i + 2, 2)) {
                value <<= 4;
                if (c >= '0' && c <= '9')
                    value |= static_cast<unsigned>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    value |= static_cast<unsigned>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    value |= static_cast<unsigned>(c - 'A' + 10);
                else
                    hex = false;
            }
            if (hex && value != 0) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

} // namespace

LinuxApps::LinuxApps(std::vector<platform::DesktopEntry> entries) : entries_(std::move(entries)) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // emplace never overwrites, so when two entries share an id, file or program, the first
        // one wins.
        byID_.emplace(text::lowercased(entries_[i].id), i);
        byLocation_.emplace(entries_[i].location.string(), i);
        if (!entries_[i].program) continue;
        byProgram_.emplace(*entries_[i].program, i);
        // The kernel names a process's executable with every link resolved.
        std::error_code error;
        auto real = std::filesystem::canonical(*entries_[i].program, error);
        if (!error) byProgram_.emplace(real.string(), i);
    }
}

const LinuxApps& LinuxApps::shared() {
    static const LinuxApps apps(platform::installedDesktopEntries());
    return apps;
}

bool LinuxApps::isSystemProgram(const std::string& path) {
    for (auto folder : systemFolders)
        if (path.starts_with(folder)) return true;
    return false;
}

bool LinuxApps::inSystemSlice(const std::string& controlGroup) {
    return controlGroup == "/system.slice" || controlGroup.starts_with("/system.slice/");
}

bool LinuxApps::isServiceManager(const ProcessReading& reading) {
    auto user = reading.controlGroup.find("/user@");
    return user != std::string::npos && reading.controlGroup.ends_with(".service/init.scope") &&
           reading.controlGroup.find('/', user + 1) == reading.controlGroup.size() - 11;
}

std::optional<std::string> LinuxApps::unitApplication(const std::string& controlGroup) {
    if (controlGroup.find("/user@") == std::string::npos) return std::nullopt;
    // The innermost app unit: "app[-<launcher>]-<id>-<random>.scope" or
    // "app[-<launcher>]-<id>[@<random>].service"; a "-" inside the id is escaped.
    std::string_view path = controlGroup;
    while (!path.empty()) {
        // For the last remaining component rfind gives npos, and npos + 1 wraps to 0, so the whole
        // remainder is taken; the min keeps remove_suffix within bounds.
        std::string_view unit = path.substr(path.rfind('/') + 1);
        path.remove_suffix(std::min(path.size(), unit.size() + 1));
        bool scope = unit.ends_with(".scope"), service = unit.ends_with(".service");
        // Components are tried from the innermost outward; the first app scope or service decides,
        // even when its id turns out empty.
        if (!unit.starts_with("app-") || (!scope && !service)) continue;
        unit.remove_prefix(4);
        unit.remove_suffix(scope ? 6 : 8);
        if (service) unit = unit.substr(0, unit.find('@'));
        std::vector<std::string_view> parts;
        for (std::size_t at = 0; at <= unit.size();) {
            std::size_t dash = std::min(unit.find('-', at), unit.size());
            parts.push_back(unit.substr(at, dash - at));
            at = dash + 1;
        }
        // E.g. "app-gnome-org.gnome.Terminal-1234.scope" leaves the parts gnome,
        // org.gnome.Terminal and 1234; dropping 1234 returns "org.gnome.Terminal". A service's
        // random part already went with "@", so nothing is dropped there.
        if (scope && parts.size() > 1) parts.pop_back(); // the random part
        if (parts.empty() || parts.back().empty()) return std::nullopt;
        return unescapedUnit(parts.back());
    }
    return std::nullopt;
}

std::optional<std::string> LinuxApps::packageFolder(const std::string& path) {
    auto folderAt = [&](std::size_t start, int depth) -> std::optional<std::string> {
        std::size_t end = start;
        for (int i = 0; i < depth; ++i) {
            end = path.find('/', end + 1);
            if (end == std::string::npos) return std::nullopt;
        }
        return path.substr(0, end);
    };
    // folderAt(start, 1) cuts at the first slash after start: "/tmp/.mount_X/usr/bin/a" gives
    // "/tmp/.mount_X", and a path with no further slash gives nothing.
    if (path.starts_with("/tmp/.mount_")) return folderAt(4, 1); // AppImage
    if (path.starts_with("/snap/")) return folderAt(5, 1);
    // at + 12 is the last slash of "/flatpak/app/", so the folder is the application's own
    // directory below it.
    if (auto at = path.find("/flatpak/app/"); at != std::string::npos) return folderAt(at + 12, 1);
    return std::nullopt;
}

std::optional<std::string> LinuxApps::application(const ProcessReading& reading) const {
    if (auto package = packageFolder(reading.path)) return package;
    // A package folder beats a unit id, and an id with no matching entry falls through to the
    // program path.
    if (auto id = unitApplication(reading.controlGroup)) {
        // Flatpak's units carry the application identifier itself.
        if (auto it = byID_.find(text::lowercased(*id)); it != byID_.end())
            return entries_[it->second].location.string();
    }
    if (auto it = byProgram_.find(reading.path); it != byProgram_.end())
        return entries_[it->second].location.string();
    return std::nullopt;
}

std::vector<std::string> LinuxApps::names(const std::string& application,
                                          const ProcessReading& reading) const {
    std::vector<std::string> names;
    if (auto it = byLocation_.find(application); it != byLocation_.end()) {
        const auto& entry = entries_[it->second];
        if (!entry.name.empty()) names.push_back(entry.name);
        names.push_back(entry.id);
    }
    if (names.empty()) {
        names.push_back(lastComponent(application));
        // An AppImage's mount folder holds a cut name and random letters: its program names it.
        if (application.starts_with("/tmp/.mount_")) names.back() = lastComponent(reading.path);
    }
    // A reverse-domain identifier ("com.example.Chat") goes by its last part too.
    for (std::size_t i = 0, count = names.size(); i < count; ++i)
        if (auto dot = names[i].rfind('.'); dot != std::string::npos && dot + 1 < names[i].size())
            names.push_back(names[i].substr(dot + 1));
    for (auto& name : names) {
        name = text::lowercased(name);
        for (char& c : name)
            if (c == '-' || c == '_') c = ' ';
    }
    return names;
}

} // namespace ulmar
