#pragma once

#include "Platform/Workspace.h"

#include <map>
#include <string>
#include <vector>

namespace ulmar::platform {

/// A desktop made of plain fields; records what was asked of it.
class FakeWorkspace final : public Workspace {
public:
    struct App {
        bool regular = true;
        bool activates = true; ///< whether activation succeeds
    };

    std::map<std::string, pid_t> running; ///< identifier → running instance
    std::map<pid_t, App> apps;            ///< processes with their activation policy
    std::map<std::string, std::filesystem::path> installed; ///< identifier → location
    bool launchSucceeds = true;
    bool deferLaunchCompletion = false; ///< keep the completion for the test to call

    std::vector<pid_t> activated;
    std::vector<std::filesystem::path> launched;
    std::vector<std::string> opened;
    int beeps = 0;
    std::function<void(bool)> pendingCompletion;

    std::optional<pid_t> runningApplication(std::string_view bundleID) override;
    std::optional<bool> isRegularApplication(pid_t pid) override;
    bool activate(pid_t pid) override;
    std::optional<std::filesystem::path> applicationLocation(std::string_view bundleID) override;
    void openApplication(const std::filesystem::path& location,
                         std::function<void(bool launched)> completion) override;
    bool openURL(const std::string& url) override;
    void beep() override { ++beeps; }
};

} // namespace ulmar::platform
