/*
 * Answers workspace queries from the maps a test fills, and records every activation, launch and
 * opened URL for later checks.
 */
#include "Platform/Fakes/FakeWorkspace.h"

namespace ulmar::platform {

std::optional<pid_t> FakeWorkspace::runningApplication(std::string_view bundleID) {
    auto it = running.find(std::string(bundleID));
    if (it == running.end()) return std::nullopt;
    return it->second;
}

std::optional<bool> FakeWorkspace::isRegularApplication(pid_t pid) {
    auto it = apps.find(pid);
    if (it == apps.end()) return std::nullopt;
    return it->second.regular;
}

bool FakeWorkspace::activate(pid_t pid) {
    auto it = apps.find(pid);
    // An unknown pid and an app marked not to activate both fail, and neither is added to
    // activated.
    if (it == apps.end() || !it->second.activates) return false;
    activated.push_back(pid);
    return true;
}

std::optional<std::filesystem::path> FakeWorkspace::applicationLocation(std::string_view bundleID) {
    auto it = installed.find(std::string(bundleID));
    if (it == installed.end()) return std::nullopt;
    return it->second;
}

void FakeWorkspace::openApplication(const std::filesystem::path& location,
                                    std::function<void(bool)> completion) {
    // Every launch is recorded, even one whose completion is deferred or empty.
    launched.push_back(location);
    if (deferLaunchCompletion) {
        // A second deferred launch replaces the stored completion, so the earlier one is never
        // called.
        pendingCompletion = std::move(completion);
        return;
    }
    if (completion) completion(launchSucceeds);
}

bool FakeWorkspace::openURL(const std::string& url) {
    // Always succeeds; no field makes it fail.
    opened.push_back(url);
    return true;
}

} // namespace ulmar::platform
