/*
 * Answers the panel's questions about the companion program and checks the family's update feeds
 * through handed-in services, each missing one making its answer empty or zero. readVesko gathers
 * candidate bundles and takes the first that declares module requests; settingsFacts joins it with
 * the cheap presence check.
 */
#include "Ulmar_Kovel/Model/CompanionLookup.h"

namespace ulmar {

namespace fs = std::filesystem;

std::optional<fs::path> CompanionLookup::bundleOf(const fs::path& executable) {
    // Stops at the root or an empty path: "/Applications/X.app/Contents/MacOS/X" gives
    // "/Applications/X.app", and "/usr/bin/x" gives nothing.
    for (fs::path folder = executable.parent_path(); folder.has_relative_path();
         folder = folder.parent_path())
        if (folder.extension() == ".app") return folder;
    return std::nullopt;
}

bool CompanionLookup::findVesko() const {
    const std::string id(SelfUpdate::companionBundleID);
    // The desktop entry is a file look-up; the running test scans every process.
    return s_.workspace.applicationLocation(id).has_value() ||
           s_.workspace.runningApplication(id).has_value();
}

std::pair<std::uint32_t, std::string> CompanionLookup::readVesko() const {
    const std::string id(SelfUpdate::companionBundleID);
    std::vector<fs::path> candidates;
    // Candidates in order: the running copy's bundle, the desktop's registered location, then the
    // installed copy in the program folders.
    if (auto pid = s_.workspace.runningApplication(id); pid && s_.bundleOfProcess)
        if (auto bundle = s_.bundleOfProcess(*pid)) candidates.push_back(*bundle);
    if (auto location = s_.workspace.applicationLocation(id)) candidates.push_back(*location);
    if (s_.findInstalled && s_.programFolders)
        if (auto installed =
                s_.findInstalled(SelfUpdate::Product::companion(), s_.programFolders()))
            candidates.push_back(installed->path);
    if (!s_.readModuleRequests) return {0, ""};
    for (const auto& candidate : candidates)
        if (auto declared = s_.readModuleRequests(candidate))
            return {static_cast<std::uint32_t>(declared->requests & 0xffffffff), declared->version};
    return {0, ""};
}

std::vector<CompanionLookup::Update> CompanionLookup::checkUpdates() const {
    std::vector<SelfUpdate::Product> products{SelfUpdate::Product::companion()};
    for (const auto& module : ModuleApp::all())
        products.push_back(module.product);
    std::vector<Update> updates;
    if (!s_.findInstalled || !s_.checkFeed) return updates;
    auto folders = s_.programFolders ? s_.programFolders() : std::vector<fs::path>{};
    // The companion first, then each module in ModuleApp::all() order; an uninstalled product is
    // skipped before any feed call.
    for (const auto& product : products) {
        auto installed = s_.findInstalled(product, folders);
        if (!installed) continue;
        try {
            if (auto release = s_.checkFeed(product, installed->version, installed->build))
                updates.push_back({product.name, release->version});
        } catch (...) {
            // An unreachable or broken feed drops that program until the next day's check.
        }
    }
    return updates;
}

RevurSettings::Companion CompanionLookup::settingsFacts() const {
    bool installed = findVesko();
    // readVesko, the costlier read, runs only when findVesko found the companion; bit 0 is the
    // same test as talks().
    bool answers = installed && (readVesko().first & 1u) != 0;
    return {installed, answers};
}

} // namespace ulmar
