#include "Platform/Folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace ulmar::platform {

namespace {

const char* nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// XDG asks for absolute paths; a relative value is ignored like an unset one.
std::filesystem::path xdgFolder(const char* variable, const char* fallbackBelowHome) {
    if (const char* value = nonEmptyEnv(variable); value && value[0] == '/') return value;
    return homeFolder() / fallbackBelowHome;
}

} // namespace

std::filesystem::path homeFolder() {
    if (const char* home = nonEmptyEnv("HOME")) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::filesystem::path applicationSupportFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path cachesFolder() {
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path configFolder() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

} // namespace ulmar::platform
