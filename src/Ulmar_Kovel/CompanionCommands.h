#pragma once

#include "BrennCore/Queue/ProcessTree.h"
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/Executor.h"
#include "Platform/DistributedNotifications.h"
#include "Platform/Workspace.h"
#include "RemoteCore/Progress/LiveProgress.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ulmar {

/// Commands from the panel to the companion program, and the panel's small actions that lead
/// outside the program. Every failure the user caused by a click ends in the beep.
class CompanionCommands {
public:
    /// Signs a command text at a time with the family's shared key; nothing when there is no key.
    using Signer = std::function<std::optional<std::string>(const std::string& text, Date at)>;

    struct Services {
        platform::NotificationCenter& center;
        platform::Workspace& workspace;
        Executor& main;       ///< the panel's main thread
        Executor& background; ///< work that may block
        const Clock& clock;
        Signer signer;
        /// Looks at the companion again and answers whether it serves module commands.
        std::function<bool()> recheckVeskoTalks;
        /// Every process with its parent.
        std::function<ProcessParents()> processParents;
        std::filesystem::path home;
    };

    static constexpr std::string_view notification = "com.qorda.UlmarBrenn.show";
    static constexpr std::string_view claudeDesktopBundleID = "com.anthropic.claudefordesktop";
    static constexpr double postDelayAfterLaunch = 2.0;
    static constexpr std::size_t sessionFileLimit = 500;
    static constexpr int ancestorSteps = 12;
    static constexpr std::string_view loopbackHost = "localhost";
    static constexpr std::string_view pullRequestPrefix = "https://github.com/";

    explicit CompanionCommands(Services services) : s_(std::move(services)) {}
    /// The running panel's commands, with the system's layers (made by the panel program).
    static CompanionCommands& shared();

    /// Signs with the shared key file of the data folder, made on first use.
    static Signer moduleKeySigner(std::filesystem::path store);

    void sendCompanionCommand(const std::string& text);
    void sendCompanionCommandIfRunning(const std::string& text);
    void postCompanionCommand(const std::string& text);
    std::optional<std::string> signCompanionCommand(const std::string& text);

    void openSession(const LiveProgress::Item& item);
    /// (process id, entry point) of a Claude Code session from its session file.
    std::optional<std::pair<std::int32_t, std::optional<std::string>>>
    findSessionProcess(const std::string& sessionID);
    void sendTermPath(const std::string& path);
    void openLocalPort(std::int64_t port);
    void openPullRequest(const std::string& address);

private:
    void walkUpFrom(std::int32_t pid, const ProcessParents& parents);

    Services s_;
};

} // namespace ulmar
