#pragma once

#include "Platform/ProcessInfo.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ulmar::platform {

/// The desktop as the panel sees it: running applications, launching, bringing a program
/// forward, opening addresses and the system beep.
class Workspace {
public:
    virtual ~Workspace() = default;

    /// The first running, not terminated instance of the application with this identifier.
    virtual std::optional<pid_t> runningApplication(std::string_view bundleID) = 0;
    /// Whether a running process is an ordinary application with windows of its own;
    /// nothing when no such process runs.
    virtual std::optional<bool> isRegularApplication(pid_t pid) = 0;
    /// Brings the process's windows to the front. False when it has none or it was refused.
    virtual bool activate(pid_t pid) = 0;
    /// Where the application with this identifier is installed, or nothing.
    virtual std::optional<std::filesystem::path> applicationLocation(std::string_view bundleID) = 0;
    /// Launches the application; the completion gets whether it started, on any thread.
    virtual void openApplication(const std::filesystem::path& location,
                                 std::function<void(bool launched)> completion) = 0;
    /// Opens an address with the user's default program for it. False when nothing was started.
    virtual bool openURL(const std::string& url) = 0;
    virtual void beep() = 0;
};

/// Linux: applications are desktop entries named "<identifier>.desktop" in the XDG data
/// folders, running when a process of this user runs their program; windows are found and
/// activated on the X11 display named by $DISPLAY (none: nothing is regular or activated);
/// addresses open with xdg-open; the beep is the display's bell.
class LinuxWorkspace final : public Workspace {
public:
    explicit LinuxWorkspace(const ProcessInfo& processes = ProcessInfo::system());
    ~LinuxWorkspace() override;
    static LinuxWorkspace& shared();

    std::optional<pid_t> runningApplication(std::string_view bundleID) override;
    std::optional<bool> isRegularApplication(pid_t pid) override;
    bool activate(pid_t pid) override;
    std::optional<std::filesystem::path> applicationLocation(std::string_view bundleID) override;
    void openApplication(const std::filesystem::path& location,
                         std::function<void(bool launched)> completion) override;
    bool openURL(const std::string& url) override;
    void beep() override;

    static constexpr const char* urlOpener = "/usr/bin/xdg-open";

private:
    struct Display;
    const ProcessInfo& processes_;
    std::unique_ptr<Display> display_;
};

/// An installed desktop entry.
struct DesktopEntry {
    std::string id;                     ///< the file name without ".desktop"
    std::filesystem::path location;     ///< the entry file
    std::string name;                   ///< its unlocalised Name
    std::optional<std::string> program; ///< the program its command starts, found in $PATH
};
/// The desktop entries of the XDG data folders, the user's first; of entries with the same
/// identifier only the first counts.
std::vector<DesktopEntry> installedDesktopEntries();
/// The raw values of the "[Desktop Entry]" group of a desktop entry's text, unlocalised keys
/// only; the first of a repeated key counts.
std::map<std::string, std::string> desktopEntryValues(std::string_view text);

/// A desktop entry's command line: the program and its arguments, field codes expanded
/// ("%c" the name, "%k" the entry's location) or dropped, quoting undone. Nothing when the
/// entry has no such line or it is malformed.
struct DesktopCommand {
    std::string program;
    std::vector<std::string> arguments;
};
std::optional<DesktopCommand> desktopCommand(const std::filesystem::path& entry);

/// The name a file manager shows for an application's location: a desktop entry's "Name", else
/// the last part of the path. Nothing for an unreadable entry without a name.
std::optional<std::string> displayName(const std::filesystem::path& location);

} // namespace ulmar::platform
