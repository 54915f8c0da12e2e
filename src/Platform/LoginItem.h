#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ulmar::platform {

/// Whether the program starts when the user logs in.
class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    /// False when the system refused.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
    /// Shows the user where login items are allowed; false when there is nothing to show.
    virtual bool openSettings() = 0;
};

/// Linux: an XDG autostart entry "<name>.desktop" in `$XDG_CONFIG_HOME/autostart`, whose command
/// runs the program with `argument` so that it knows it was started at login. An entry that the
/// desktop has switched off (Hidden, or GNOME's enabled key false) is not registered.
class AutostartLoginItem final : public LoginItem {
public:
    /// An empty `program` means the program's own file could not be found: status notFound.
    AutostartLoginItem(std::filesystem::path folder, std::string name,
                       std::filesystem::path program, std::vector<std::string> arguments);

    /// `$XDG_CONFIG_HOME/autostart`.
    static std::filesystem::path autostartFolder();
    /// The running program's own file, from /proc/self/exe; empty when unknown.
    static std::filesystem::path runningProgram();

    Status status() const override;
    bool registerItem() override;
    bool unregisterItem() override;
    bool openSettings() override;

    std::filesystem::path entry() const { return folder_ / (name_ + ".desktop"); }
    /// The entry's text; empty when a word cannot be written into one.
    std::string entryText() const;

private:
    std::filesystem::path folder_;
    std::string name_;
    std::filesystem::path program_;
    std::vector<std::string> arguments_;
};

} // namespace ulmar::platform
