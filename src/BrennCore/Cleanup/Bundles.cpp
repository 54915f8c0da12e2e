/*
 * Locates and reads installed program bundles. Program folders come from the "programFolders"
 * setting, or else from the home "Applications" folder followed by "/opt". Each bundle's
 * Contents/Info.plist is read only up to a size limit, kept only when it is a dictionary, and text
 * values are then picked from it by key.
 */
#include "BrennCore/Cleanup/Bundles.h"

#include "Platform/Folders.h"

#include <system_error>

namespace ulmar::Bundles {

namespace {
// Info.plist files are small; a larger one is not read.
constexpr std::size_t infoLimit = 4u << 20;
} // namespace

std::vector<std::filesystem::path> defaultProgramFolders() {
    return {platform::homeFolder() / "Applications", "/opt"};
}

std::vector<std::filesystem::path> programFolders(const platform::Defaults& settings) {
    std::vector<std::filesystem::path> folders;
    // Entries that are not text, or that do not start with '/', are dropped. If none remain, the
    // defaults are used.
    if (auto value = settings.object("programFolders")) {
        if (const auto* list = value->as<platform::PlistArray>())
            for (const auto& entry : *list)
                if (const auto* path = entry.as<std::string>(); path && path->starts_with('/'))
                    folders.emplace_back(*path);
    }
    return folders.empty() ? defaultProgramFolders() : folders;
}

// Worked examples: "/a/b/" is trimmed to "/a/b" and gives "/a"; "/a" gives "/"; "a" gives "."; and
// "/" gives "/".
std::string folderHolding(const std::filesystem::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    auto slash = text.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return text.substr(0, slash);
}

std::optional<platform::PlistDict> readInfo(const std::filesystem::path& bundle) {
    auto value = platform::readPropertyList(bundle / "Contents" / "Info.plist", infoLimit);
    if (!value) return std::nullopt;
    if (const auto* dict = value->as<platform::PlistDict>()) return *dict;
    return std::nullopt;
}

std::optional<std::string> text(const platform::PlistDict& info, const std::string& key) {
    auto found = info.find(key);
    if (found == info.end()) return std::nullopt;
    if (const auto* value = found->second.as<std::string>()) return *value;
    return std::nullopt;
}

} // namespace ulmar::Bundles
