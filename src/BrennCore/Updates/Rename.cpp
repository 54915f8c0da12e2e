/*
 * Decides whether a bundle still carrying the former name may be renamed, and hands the move to a
 * detached shell script. target checks the name, the allowed folder, write access and an empty
 * destination. script waits for the process to end, moves the bundle and re-points the tool link.
 * relaunch passes it the paths, the pid and the link as $1 to $4.
 */
#include "BrennCore/Updates/Rename.h"

#include "BrennCore/Cleanup/Bundles.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace ulmar::Rename {

namespace {

std::string withoutTrailingSlashes(std::string text) {
    // The size check keeps "/" itself, so "/Applications/" becomes "/Applications" but "/" stays
    // "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string currentBundleName() {
    return SelfUpdate::Product::companion().name + ".app";
}

std::optional<std::filesystem::path> target(const std::filesystem::path& bundle,
                                            const std::vector<std::filesystem::path>& allowedIn) {
    std::string path = withoutTrailingSlashes(bundle.string());
    auto slash = path.rfind('/');
    // A bare name with no slash has no folder, so it is never renamed.
    if (slash == std::string::npos) return std::nullopt;
    if (path.substr(slash + 1) != formerBundleName) return std::nullopt;
    std::string folder = Bundles::folderHolding(path);
    // Folders are compared as text after trailing slashes are trimmed.
    bool allowed = std::any_of(allowedIn.begin(), allowedIn.end(), [&](const auto& allowedFolder) {
        return withoutTrailingSlashes(allowedFolder.string()) == folder;
    });
    if (!allowed || ::access(folder.c_str(), W_OK) != 0) return std::nullopt;
    // The root folder is special-cased so the result is "/Name.app" and not "//Name.app".
    std::filesystem::path to = (folder == "/" ? "" : folder) + "/" + currentBundleName();
    // A dangling link counts too: the move must not replace anything.
    std::error_code error;
    // symlink_status does not follow links. An error other than "not found" yields a type other
    // than not_found, so the bundle then stays.
    if (std::filesystem::symlink_status(to, error).type() != std::filesystem::file_type::not_found)
        return std::nullopt;
    return to;
}

std::string script(bool relaunch) {
    // The script polls the pid up to 300 times at 0.1 s, about 30 s. It moves only when $2 is
    // absent and re-points $4 only when it targeted the old tool path. $app remembers which path
    // to open.
    return "i=0; while kill -0 \"$3\" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); "
           "done\n"
           "app=\"$1\"\n"
           "if [ ! -e \"$2\" ] && mv \"$1\" \"$2\"; then\n"
           "  app=\"$2\"\n"
           "  if [ \"$(readlink \"$4\")\" = \"$1/Contents/MacOS/ulmbrenn\" ]; then ln -sfn "
           "\"$2/Contents/MacOS/ulmbrenn\" \"$4\"; fi\n"
           "fi\n" +
           std::string(relaunch ? "open \"$app\"" : "true");
}

void relaunch(const std::filesystem::path& from, const std::filesystem::path& to, pid_t pid,
              const std::filesystem::path& link, bool relaunch,
              const SelfUpdate::Environment& environment) {
    platform::RunOptions options;
    options.environment = environment.toolEnvironment;
    // "rename" becomes $0; from, to, pid and link become $1 to $4.
    if (!platform::startDetached(environment.shell,
                                 {"-c", script(relaunch), "rename", from.string(), to.string(),
                                  std::to_string(pid), link.string()},
                                 options))
        throw std::system_error(ENOENT, std::generic_category(),
                                "cannot start " + environment.shell);
}

} // namespace ulmar::Rename
