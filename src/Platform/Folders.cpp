#include "Platform/Folders.h"

#include <cstdlib>
#include <dlfcn.h>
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

std::filesystem::path stateFolder() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

namespace {

// GLib is opened on first use, so programs that never ask do not map it.
using SpecialDir = const char* (*)(int);
SpecialDir specialDirFunction() {
    static SpecialDir function = [] {
        void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        return glib ? reinterpret_cast<SpecialDir>(dlsym(glib, "g_get_user_special_dir")) : nullptr;
    }();
    return function;
}

} // namespace

std::filesystem::path userFolder(UserFolder kind) {
    // GUserDirectory: G_USER_DIRECTORY_DESKTOP 0, DOCUMENTS 1, DOWNLOAD 2.
    int glibKind = kind == UserFolder::desktop ? 0 : kind == UserFolder::documents ? 1 : 2;
    const char* fallback = kind == UserFolder::desktop     ? "Desktop"
                           : kind == UserFolder::documents ? "Documents"
                                                           : "Downloads";
    // GLib reads the settings once per process under the home of that moment; an answer
    // outside the current home (which tests and dropped users change) is not taken.
    if (auto function = specialDirFunction()) {
        if (const char* folder = function(glibKind); folder && folder[0] == '/') {
            std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
            std::string home = homeFolder().lexically_normal().string();
            if (!home.ends_with('/')) home += '/';
            if (path.string().starts_with(home) && path.string().size() > home.size()) return path;
        }
    }
    return homeFolder() / fallback;
}

} // namespace ulmar::platform
