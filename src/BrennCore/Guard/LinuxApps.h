#pragma once

// The classifier's rules were made for another system, where programs live in application
// bundles. Here they are mapped onto Linux facts, all in this one place:
// - owning application: the desktop application a process belongs to: the app-*.scope or
//   app-*.service unit of the user's service manager that holds its control group, an AppImage
//   mount, a Flatpak or Snap folder, or an executable that an installed desktop entry starts;
// - system: a process in system.slice, or a program in the system's helper and daemon folders
//   (a user's own command in /usr/bin stays the user's);
// - orphaned: adopted by pid 1 or by the user's service manager, which desktop sessions make
//   the subreaper of the user's processes.

#include "Platform/Workspace.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

struct ProcessReading;

class LinuxApps {
public:
    /// Folders whose programs are the system's helpers and daemons.
    static constexpr std::array<std::string_view, 5> systemFolders{"/usr/lib/", "/usr/libexec/",
                                                                   "/usr/sbin/", "/sbin/", "/lib/"};

    /// No desktop entries.
    LinuxApps() = default;
    explicit LinuxApps(std::vector<platform::DesktopEntry> entries);
    /// The installed desktop entries, read once per process.
    static const LinuxApps& shared();

    /// The owning application's location: the desktop entry's file when one is known, else the
    /// package's folder (AppImage mount, Snap or Flatpak application folder).
    std::optional<std::string> application(const ProcessReading& reading) const;
    /// The application's name as compared with the configured AI apps: the desktop entry's Name,
    /// else the folder's or the executable's last component.
    std::vector<std::string> names(const std::string& application,
                                   const ProcessReading& reading) const;

    static bool isSystemProgram(const std::string& path);
    static bool inSystemSlice(const std::string& controlGroup);
    /// The user's service manager: the init.scope of a user@ unit.
    static bool isServiceManager(const ProcessReading& reading);
    /// The application identifier of an app-*.scope or app-*.service unit in the control group
    /// path below a user@ unit, escapes undone; nothing otherwise.
    static std::optional<std::string> unitApplication(const std::string& controlGroup);
    /// The folder of a packaged application that holds the executable, or nothing.
    static std::optional<std::string> packageFolder(const std::string& path);

private:
    std::vector<platform::DesktopEntry> entries_;
    std::map<std::string, std::size_t> byID_;       ///< lower-cased identifier → entry
    std::map<std::string, std::size_t> byProgram_;  ///< program path, links resolved → entry
    std::map<std::string, std::size_t> byLocation_; ///< entry file → entry
};

} // namespace ulmar
