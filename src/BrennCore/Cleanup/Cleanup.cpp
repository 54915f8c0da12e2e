/*
 * Holds the cleanup catalogue and the path rules around it. targets lists each cache folder with
 * its removal kind, English and Russian notes on what follows removal, a recommended flag and the
 * program names that make it busy. makeItem turns a target and its found paths into an Item,
 * marked skipped while one of those programs runs. Paths are expanded from a leading tilde and
 * gated by isRemovablePath and isKeptSecret. runTool runs an external program under time and
 * output limits and returns an error text or nothing.
 */
#include "BrennCore/Cleanup/Cleanup.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Cleanup/SecretPaths.h"
#include "BrennCore/Guard/ProcessTable.h"
#include "Platform/Folders.h"
#include "Platform/ProgramRunner.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cstdlib>

namespace ulmar::Cleanup {

namespace fs = std::filesystem;

// Each static set is built once, on the first call, and every call returns the same object by
// reference.
const std::set<std::string>& buildTools() {
    static const std::set<std::string> names{"xcodebuild", "XCBBuildService", "SWBBuildService",
                                             "swift-build", "swift-frontend"};
    return names;
}

const std::set<std::string>& simulatorPrograms() {
    static const std::set<std::string> names{"Simulator", "launchd_sim", "simctl"};
    return names;
}

const std::vector<Target>& targets() {
    // The lambda runs once. This order is the catalogue's order, which targetIDs and the stable
    // size sort both keep.
    static const std::vector<Target> catalogue = [] {
        const auto& build = buildTools();
        const std::string sameOnInstall = "packages are downloaded again on install";
        const std::string sameOnInstallRu = "пакеты скачаются при установке";
        return std::vector<Target>{
            {"xcode-derived-data",
             "Xcode DerivedData",
             "Xcode DerivedData",
             {"~/Library/Developer/Xcode/DerivedData"},
             Removal::contents,
             "rebuilt by the next build (first build is slower)",
             "пересоберётся при следующей сборке (первая будет дольше)",
             true,
             build},
            {"simulator-caches",
             "Simulator caches",
             "Кэши симуляторов",
             {"~/Library/Developer/CoreSimulator/Caches"},
             Removal::contents,
             "regenerated",
             "создаются заново",
             true,
             simulatorPrograms()},
            {"swiftpm-cache",
             "Swift package cache",
             "Кэш пакетов Swift",
             {"~/Library/Caches/org.swift.swiftpm"},
             Removal::contents,
             "packages are downloaded again on the next resolve",
             "пакеты скачаются заново",
             true,
             build},
            {"cocoapods-cache",
             "CocoaPods cache",
             "Кэш CocoaPods",
             {"~/Library/Caches/CocoaPods"},
             Removal::contents,
             "pods are downloaded again",
             "поды скачаются заново",
             true,
             {"pod"}},
            {"homebrew-cache",
             "Homebrew downloads",
             "Загрузки Homebrew",
             {"~/Library/Caches/Homebrew"},
             Removal::contents,
             "downloaded again only if a package is reinstalled",
             "скачаются, только если переустановить пакет",
             true,
             {"brew"}},
            {"npm-cache",
             "npm cache",
             "Кэш npm",
             {"~/.npm/_cacache"},
             Removal::contents,
             sameOnInstall,
             sameOnInstallRu,
             true,
             {"npm"}},
            // Yarn keeps its cache under the lower-case name here.
            {"yarn-cache",
             "Yarn cache",
             "Кэш Yarn",
             {"~/Library/Caches/yarn"},
             Removal::contents,
             sameOnInstall,
             sameOnInstallRu,
             true,
             {"yarn"}},
            {"pip-cache",
             "pip cache",
             "Кэш pip",
             {"~/Library/Caches/pip"},
             Removal::contents,
             sameOnInstall,
             sameOnInstallRu,
             true,
             {"pip", "pip3"}},
            {"go-build-cache",
             "Go build cache",
             "Кэш сборки Go",
             {"~/Library/Caches/go-build"},
             Removal::contents,
             "rebuilt by the next build",
             "пересоберётся",
             true,
             {"go"}},
            {"gradle-cache",
             "Gradle caches",
             "Кэши Gradle",
             {"~/.gradle/caches"},
             Removal::contents,
             "dependencies are downloaded again",
             "зависимости скачаются заново",
             true,
             {"java", "gradle"}},
            {"huggingface-models",
             "Downloaded AI models (Hugging Face)",
             "Скачанные модели AI (Hugging Face)",
             {"~/.cache/huggingface"},
             Removal::contents,
             "downloaded again on next use (can be many GB)",
             "скачаются заново при использовании (могут быть десятки ГБ)",
             false,
             {"python", "python3", "Python"}},
        };
    }();
    return catalogue;
}

const std::vector<std::string>& targetIDs() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> list;
        for (const auto& target : targets())
            list.push_back(target.id);
        return list;
    }();
    return ids;
}

const std::vector<std::string>& systemItemIDs() {
    static const std::vector<std::string> ids{"temp-files",
                                              "old-logs",
                                              "partial-downloads",
                                              "homebrew-old",
                                              "device-support",
                                              "old-simulator-runtimes",
                                              "old-app-versions",
                                              "old-tool-versions",
                                              "simulator-images-installed",
                                              "simulator-images-spare"};
    return ids;
}

const std::vector<std::string>& extraItemIDs() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> list{"unavailable-simulators", "installers",
                                      "project-build-folders"};
        // The three extra identifiers come first, followed by every system item in its own order.
        list.insert(list.end(), systemItemIDs().begin(), systemItemIDs().end());
        return list;
    }();
    return ids;
}

std::vector<std::string> userFolders() {
    using platform::UserFolder;
    return {platform::userFolder(UserFolder::desktop).string(),
            platform::userFolder(UserFolder::documents).string(),
            platform::userFolder(UserFolder::downloads).string()};
}

// Only a leading '~' is replaced: "~/Library" becomes the home folder plus "/Library". Any other
// path passes through unchanged.
std::string expandTilde(const std::string& path) {
    if (!path.starts_with('~')) return path;
    return platform::homeFolder().string() + path.substr(1);
}

// Folders under "~/Library/Caches/" are rebased onto the platform caches folder, so
// "~/Library/Caches/pip" becomes that folder plus "pip". Other folders get tilde expansion only.
std::string expandFolder(const std::string& folder) {
    static const std::string caches = "~/Library/Caches/";
    if (folder.starts_with(caches))
        return (platform::cachesFolder() / folder.substr(caches.size())).string();
    return expandTilde(folder);
}

// Worked example: "~/a/../b/" becomes the home folder plus "/b". Trailing slashes are removed, but
// a lone "/" is kept.
std::string standardized(const std::string& path) {
    std::string text = fs::path(expandTilde(path)).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

namespace {

/// Every link on the path resolved; the part that does not exist is kept as written.
std::string resolved(const std::string& path) {
    // When resolution fails the empty text is returned, and that never equals a standardized path,
    // so isRemovablePath rejects the path.
    std::error_code error;
    fs::path real = fs::weakly_canonical(path, error);
    if (error) return {};
    std::string text = real.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

// Rejects paths with a NUL character and paths not strictly inside home. Because the limit is home
// plus two characters, an entry with a one-character name directly under home is also refused. The
// path is accepted only if resolving links leaves it unchanged, so a link anywhere on the path
// refuses it.
bool isRemovablePath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    std::string standard = standardized(path);
    std::string home = standardized(platform::homeFolder().string());
    if (!standard.starts_with(home + "/")) return false;
    if (text::characterCount(standard) <= text::characterCount(home) + 2) return false;
    return resolved(standard) == standard;
}

// Matches the folder itself or anything beneath it. The added "/" keeps a sibling such as
// "Downloads2" from matching "Downloads".
bool isInUserFolder(const std::string& path) {
    for (const auto& folder : userFolders())
        if (path == folder || path.starts_with(folder + "/")) return true;
    return false;
}

// Processes whose basic reading fails are left out of the set.
std::set<std::string> runningNames() {
    std::set<std::string> names;
    for (auto pid : ProcessTable::allPIDs())
        if (auto reading = ProcessTable::basicReading(pid)) names.insert(reading->name);
    return names;
}

// Paths are taken by value and moved into the item. When several busy programs run, only the first
// in name order is named in the skip notes.
Item makeItem(const Target& target, std::vector<std::string> paths,
              const std::set<std::string>& running) {
    Item item;
    item.id = target.id;
    item.title = target.title;
    item.titleRu = target.titleRu;
    item.paths = std::move(paths);
    item.removal = target.removal;
    item.after = target.after;
    item.afterRu = target.afterRu;
    item.recommended = target.recommended;
    for (const auto& name : target.busy) // a set: ascending already
        if (running.contains(name)) {
            item.skipped = name + " is running";
            item.skippedRu = "сейчас работает " + name;
            break;
        }
    return item;
}

// Largest first, with an unknown size counting as zero. The stable sort keeps catalogue order
// among equal sizes.
void sortBySize(std::vector<Item>& items) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.bytes.value_or(0) > b.bytes.value_or(0);
    });
}

// The path is taken relative to home when it lies inside home, and whole otherwise. The Hugging
// Face token file is always kept; anything else is left to SecretPaths.
bool isKeptSecret(const std::string& path) {
    std::string home = standardized(platform::homeFolder().string());
    std::string standard = standardized(path);
    std::string relative =
        standard.starts_with(home + "/") ? standard.substr(home.size() + 1) : standard;
    if (relative == ".cache/huggingface/token") return true;
    return SecretPaths::isSecret(relative);
}

// ---- Tool runner ----

Tools& Tools::current() {
    // One shared instance, created on first use.
    static Tools tools;
    return tools;
}

// Returns nothing on success, or else an error text naming the command and its arguments. Timeout
// is checked before the output cut, and both are checked before the exit status.
std::optional<std::string> runTool(const std::string& path,
                                   const std::vector<std::string>& arguments, std::string* output,
                                   const std::map<std::string, std::string>& environment,
                                   double timeLimit) {
    platform::RunOptions options;
    for (const auto& [name, value] : environment)
        options.environment.emplace_back(name, value);
    options.discardErrors = true;
    options.outputLimit = toolOutputLimit;
    options.outputWithinLimit = true; // a grandchild holding the pipe is stopped with the group
    options.terminateGrace = 0.5;
    auto result = platform::runBounded(path, arguments, timeLimit, options);
    // A process id of 0 means the program never started, so the message names only the path.
    if (result.pid == 0) return path + " did not start";
    std::string command = path;
    command += ' ';
    for (std::size_t i = 0; i < arguments.size(); ++i)
        command += (i ? " " : "") + arguments[i];
    if (result.timedOut) return command + " timed out";
    if (result.outputCut) return command + " failed (output over 16 MiB)";
    // Output is handed over even when the exit status is nonzero, but not after a timeout or a
    // cut, so callers can read a failing tool's complete output.
    if (output) *output = std::move(result.output);
    if (result.status != 0) return command + " failed (" + std::to_string(result.status) + ")";
    return std::nullopt;
}

} // namespace ulmar::Cleanup

ULMAR_CODING_INSTANCE(ulmar::Cleanup::Item)
ULMAR_CODING_INSTANCE(ulmar::Cleanup::Result)
