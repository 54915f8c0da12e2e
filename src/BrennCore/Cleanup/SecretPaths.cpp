#include "BrennCore/Cleanup/SecretPaths.h"

#include "Platform/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ulmar::SecretPaths {

namespace {

template <class List> bool contains(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

/// The text after the last dot of a name; a name whose only dot leads it (".pem") has none,
/// as a hidden file's name is all stem.
std::string_view extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

} // namespace

bool isSecret(std::string_view path) {
    std::string lower = text::fullyLowercased(path);
    std::vector<std::string_view> components = text::splitAt(lower, '/');
    for (auto component : components)
        if (contains(secretFolders, component)) return true;
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        for (const auto& pair : secretFolderPairs)
            if (components[i] == pair[0] && components[i + 1] == pair[1]) return true;
    for (auto component : components) {
        if (component == ".env" || component.starts_with(".env.") ||
            contains(secretNames, component))
            return true;
        for (auto prefix : keyPrefixes)
            if (component.starts_with(prefix)) return true;
    }
    if (components.empty()) return false;
    auto ext = extension(components.back());
    return !ext.empty() && contains(secretExtensions, ext);
}

} // namespace ulmar::SecretPaths
