/*
 * Finds cleanup candidates outside single folders and removes them. Sources are the private
 * temporary folder, logs, downloads, Homebrew's dry run, device symbols, simulator runtimes and
 * images, duplicate apps and tool version folders. Each finder reads the disk, the process table
 * or JSON from the simulator tool and returns sorted paths or labels. systemItems wraps every
 * non-empty result in an Item with its Target texts. removeSystemItem later takes such Items back
 * by id, checks their paths again and runs the matching removal. Tool calls share the current
 * Tools time limit, and regex patterns are compiled once into a process-wide cache.
 */
#include "BrennCore/Cleanup/Cleanup.h"

#include "BrennCore/Cleanup/FolderScan.h"
#include "BrennCore/Cleanup/Uninstall.h"
#include "BrennCore/Guard/ProcessTable.h"
#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/PropertyList.h"
#include "Platform/Regex.h"
#include "Platform/Removal.h"
#include "Platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmar::Cleanup {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Tool answers are small documents; deeper nesting is refused.
constexpr std::size_t toolJsonDepth = 64;

// Keeps only the dot-separated pieces that parse whole as integers, so "17.0b" gives [17] because
// "0b" fails the full-length check. Empty pieces fail too.
std::vector<std::int64_t> numbersOf(std::string_view matched) {
    std::vector<std::int64_t> numbers;
    for (auto piece : text::splitAt(matched, '.')) {
        std::int64_t value = 0;
        auto [ptr, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error == std::errc() && ptr == piece.data() + piece.size()) numbers.push_back(value);
    }
    return numbers;
}

// Maps each pattern text to its compiled form. A pattern that fails to compile is cached as empty,
// so later calls return null without compiling again. Map nodes never move, so a returned pointer
// stays valid.
const platform::Regex* regex(const char* pattern) {
    // Compiled once per pattern (the fixed texts of this file) and kept to the end: ICU may be
    // gone before static destructors run.
    static std::mutex lock;
    // Allocated and never freed, so the cache outlives static destruction.
    static auto& compiled = *new std::map<std::string, std::optional<platform::Regex>>();
    std::lock_guard guard(lock);
    auto [it, added] = compiled.try_emplace(pattern);
    if (added) it->second = platform::Regex::compile(pattern);
    return it->second ? &*it->second : nullptr;
}

// Returns the text of one capture group of the first match, or nothing when the pattern does not
// compile, nothing matches, or the group took no part in the match. Group 0 is the whole match.
std::optional<std::string> firstMatch(const char* pattern, std::string_view text,
                                      std::size_t group = 0) {
    const auto* expression = regex(pattern);
    if (!expression) return std::nullopt;
    auto match = expression->firstMatch(text);
    if (!match || match->size() <= group || !(*match)[group]) return std::nullopt;
    auto range = *(*match)[group];
    return std::string(text.substr(range.begin, range.end - range.begin));
}

// Runs xcrun with the arguments and parses its output. runTool returns a failure text when the run
// fails, and in that case no JSON is returned.
std::optional<Json> toolJson(const std::vector<std::string>& arguments) {
    const auto& tools = Tools::current();
    std::string output;
    if (runTool(tools.xcrun, arguments, &output, {}, tools.timeLimit)) return std::nullopt;
    return json::parse(output, toolJsonDepth);
}

// Resumes the search just past each inserted text, so a replacement that contains the searched
// text is not replaced again.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// Every line raises the count, but only the first `kept` lines are stored. The count can therefore
// tell how many more failed than are shown.
void ErrorLines::add(std::string line) {
    ++count;
    if (first.size() < kept) first.push_back(std::move(line));
}

void ErrorLines::add(const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        add(line);
}

// ---- Simulator runtimes and images ----

namespace {

// Turns one entry of "simctl runtime list -j" into a RuntimeInfo. The entry is dropped only when
// it lacks a string "version". A missing "identifier" falls back to the entry's key, and missing
// optional fields keep their defaults.
std::optional<RuntimeInfo> parseRuntimeInfo(const std::string& key, const Json& record) {
    auto text = [&](const char* name) -> const std::string* {
        auto it = record.find(name);
        return it != record.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const std::string* version = text("version");
    if (!version) return std::nullopt;
    RuntimeInfo info;
    info.version = *version;
    info.id = text("identifier") ? *text("identifier") : key;
    info.runtime = text("runtimeIdentifier") ? *text("runtimeIdentifier") : "";
    if (const std::string* platform = text("platformIdentifier")) {
        auto dot = platform->rfind('.');
        // Keeps what follows the last dot, so "com.apple.platform.iphonesimulator" becomes
        // "iphonesimulator".
        info.platform = dot == std::string::npos ? *platform : platform->substr(dot + 1);
    }
    if (auto it = record.find("sizeBytes"); it != record.end() && it->is_number()) {
        double value = it->get<double>();
        // 0x1p63 is 2^63. Sizes at or beyond the int64 range, and NaN, become 0 so that the cast
        // never sees an unrepresentable value.
        info.bytes = value >= 0x1p63 || value < -0x1p63 || std::isnan(value)
                         ? 0
                         : static_cast<std::int64_t>(value);
    }
    if (const std::string* used = text("lastUsedAt")) info.used = parseIso8601(*used);
    if (auto it = record.find("deletable"); it != record.end() && it->is_boolean())
        info.deletable = it->get<bool>();
    return info;
}

std::vector<std::int64_t> runtimeVersion(const std::string& version) {
    return numbersOf(version);
}

// Builds the text shown to the user and later parsed back by deleteRuntimes. For example,
// "iphonesimulator", version "17.2" and id X become "iOS 17.2 · X". The id must stay after the
// last " · ".
std::string runtimeLabel(const RuntimeInfo& info) {
    std::string platform = info.platform;
    replaceAll(platform, "simulator", "");
    replaceAll(platform, "iphone", "iOS");
    replaceAll(platform, "watch", "watchOS");
    replaceAll(platform, "appletv", "tvOS");
    replaceAll(platform, "xr", "visionOS");
    return platform + " " + info.version + " \u00B7 " + info.id;
}

} // namespace

// Chooses runtimes that can go. Runtimes are grouped by platform plus any device-family suffix
// matched at the end of their runtime identifier. In each group of two or more, the newest version
// and the most recently used runtime stay. Runtimes that are not deletable, or whose runtime
// identifier has devices, also stay. The rest go if never used or unused for over 2,592,000
// seconds (30 days).
std::vector<Runtime> selectOldRuntimes(const std::vector<RuntimeInfo>& runtimes,
                                       const std::set<std::string>& inUse, Date now) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<const RuntimeInfo*>> groups;
    // `order` records groups by first appearance, because iterating the std::map would visit them
    // in key order instead.
    for (const auto& info : runtimes) {
        std::string key =
            info.platform +
            firstMatch("-(iPhone|iPad|Watch|AppleTV|RealityDevice|Vision)[0-9]+-[0-9]+$",
                       info.runtime)
                .value_or("");
        if (!groups.contains(key)) order.push_back(key);
        groups[key].push_back(&info);
    }
    std::vector<Runtime> chosen;
    for (const auto& key : order) {
        const auto& group = groups[key];
        // A lone runtime is the only one of its kind and always stays.
        if (group.size() < 2) continue;
        const RuntimeInfo* newest = group.front();
        const RuntimeInfo* recent = nullptr;
        for (const auto* info : group) {
            if (isNewerVersion(runtimeVersion(info->version), runtimeVersion(newest->version)))
                newest = info;
            // `recent` is set only from entries that carry a date, so dereferencing `recent->used`
            // is valid.
            if (info->used && (!recent || *info->used > *recent->used)) recent = info;
        }
        for (const auto* info : group) {
            if (info->id == newest->id || (recent && info->id == recent->id) || !info->deletable ||
                inUse.contains(info->runtime))
                continue;
            if (!info->used || now - *info->used > 2592000)
                chosen.push_back({info->id, runtimeLabel(*info), info->bytes});
        }
    }
    // Stable, so runtimes with equal labels keep their group order.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Runtime& a, const Runtime& b) { return a.label < b.label; });
    return chosen;
}

// Gathers runtime data and the runtimes that have devices, then selects. A single non-object entry
// in the runtime list gives no result at all, rather than a partial one.
std::vector<Runtime> oldRuntimes(Date now) {
    if (!existsNoFollow(Tools::current().xcrun)) return {};
    auto list = toolJson({"simctl", "runtime", "list", "-j"});
    if (!list || !list->is_object()) return {};
    std::vector<RuntimeInfo> runtimes;
    for (const auto& [key, value] : list->items()) {
        if (!value.is_object()) return {};
        if (auto info = parseRuntimeInfo(key, value)) runtimes.push_back(std::move(*info));
    }
    std::set<std::string> inUse;
    if (auto devices = toolJson({"simctl", "list", "devices", "-j"});
        devices && devices->is_object()) {
        auto it = devices->find("devices");
        if (it != devices->end() && it->is_object()) {
            // The device map is used only when every value is an array. Otherwise `inUse` stays
            // empty and only the other selection rules protect runtimes.
            bool lists =
                std::all_of(it->begin(), it->end(), [](const Json& v) { return v.is_array(); });
            if (lists)
                for (const auto& [runtime, list] : it->items())
                    if (!list.empty()) inUse.insert(runtime);
        }
    }
    return selectOldRuntimes(runtimes, inUse, now);
}

// Each label carries the runtime id after its last " · " (see runtimeLabel). A label without that
// separator is used whole as the id. Each failed delete adds its failure text, and the loop
// carries on with the other labels.
std::vector<std::string> deleteRuntimes(const std::vector<std::string>& labels) {
    const auto& tools = Tools::current();
    std::vector<std::string> lines;
    for (const auto& label : labels) {
        auto at = label.rfind(" \u00B7 ");
        std::string id =
            at == std::string::npos ? label : label.substr(at + std::strlen(" \u00B7 "));
        if (auto failure = runTool(tools.xcrun, {"simctl", "runtime", "delete", id}, nullptr, {},
                                   tools.timeLimit))
            lines.push_back(*failure);
    }
    return lines;
}

// Accepts only a real folder exactly two levels below root:
// root/com_apple_MobileAsset_<letters>SimulatorRuntime/<40 lowercase hex>.asset. lstat rejects a
// symbolic link even when it points at a folder.
bool isDownloadedImagePath(const std::string& path, const std::string& root) {
    std::string prefix = root + "/com_apple_MobileAsset_";
    if (!path.starts_with(prefix)) return false;
    // `prefix` already starts with root + "/", so skipping root.size() + 1 characters leaves
    // "folder/asset".
    std::string rest = path.substr(root.size() + 1);
    auto slash = rest.find('/');
    if (slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) return false;
    std::string folder = rest.substr(0, slash), asset = rest.substr(slash + 1);
    if (!firstMatch("^com_apple_MobileAsset_[A-Za-z]+SimulatorRuntime$", folder) ||
        !firstMatch("^[0-9a-f]{40}\\.asset$", asset))
        return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Builds the Terminal text offered to the user when the privileged removal fails. Each path is
// wrapped in single quotes, and "--" stops rm from reading a path as an option.
std::string terminalRemoveCommand(const std::vector<std::string>& paths) {
    std::string command = "sudo rm -rf --";
    for (const auto& path : paths)
        command += " '" + path + "'";
    return command;
}

namespace {

struct DownloadedImage {
    std::string path, platform, build, version;
    Date modified;
};

struct RegisteredRuntime {
    std::string build, path, state;
};

// Strips the asset-folder decoration and maps the remaining name without regard to case. For
// example, "com_apple_MobileAsset_xrOSSimulatorRuntime" gives "xrOS", which maps to "visionOS". An
// unknown name is returned stripped but unmapped.
std::string imagePlatform(std::string name) {
    replaceAll(name, "com_apple_MobileAsset_", "");
    replaceAll(name, "SimulatorRuntime", "");
    std::string lower = text::lowercased(name);
    if (lower == "appletvos" || lower == "tvos") return "tvOS";
    if (lower == "xros" || lower == "visionos") return "visionOS";
    if (lower == "watchos") return "watchOS";
    if (lower == "ios") return "iOS";
    return name;
}

// Lists the image folders that hold a disk image (.dmg) under AssetData/Restore and whose
// Info.plist has a non-empty MobileAssetProperties "Build" string. Each image's date is the newest
// modification among the asset folder, Restore and Restore's entries.
std::vector<DownloadedImage> downloadedImages(const std::string& root, Date now) {
    std::vector<DownloadedImage> images;
    auto folders = entryNames(root, 1000);
    // Sorted so that images, and the text built from them later, come out in a stable order.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        if (!folder.starts_with("com_apple_MobileAsset_") || !folder.ends_with("SimulatorRuntime"))
            continue;
        auto assets = entryNames(root + "/" + folder, 1000);
        std::sort(assets.begin(), assets.end());
        for (const auto& asset : assets) {
            std::string path = root + "/" + folder + "/" + asset;
            // The full path check runs after the cheap suffix test, so each asset is lstat-ed only
            // when its name is plausible.
            if (!asset.ends_with(".asset") || !isDownloadedImagePath(path, root)) continue;
            std::string restore = path + "/AssetData/Restore";
            auto restored = entryNames(restore, 1000);
            if (std::none_of(restored.begin(), restored.end(),
                             [](const std::string& n) { return n.ends_with(".dmg"); }))
                continue;
            auto plist = platform::readPropertyList(path + "/Info.plist", 4u << 20);
            const auto* dict = plist ? plist->as<platform::PlistDict>() : nullptr;
            if (!dict) continue;
            auto properties = dict->find("MobileAssetProperties");
            const auto* props =
                properties == dict->end() ? nullptr : properties->second.as<platform::PlistDict>();
            if (!props) continue;
            auto field = [&](const char* key) -> std::optional<std::string> {
                auto it = props->find(key);
                if (it == props->end()) return std::nullopt;
                if (const auto* value = it->second.as<std::string>()) return *value;
                return std::nullopt;
            };
            auto build = field("Build");
            if (!build || build->empty()) continue;
            std::optional<Date> modified;
            auto later = [&](std::optional<Date> date) {
                if (date && (!modified || *date > *modified)) modified = date;
            };
            later(modificationDate(path, true));
            later(modificationDate(restore, true));
            for (const auto& name : restored)
                later(modificationDate(restore + "/" + name, true));
            // An image with no readable date gets `now`, which makes it look brand new.
            // simulatorImageItems then skips it under its one-hour rule.
            images.push_back({path, imagePlatform(folder), *build,
                              field("SimulatorVersion").value_or("?"), modified.value_or(now)});
        }
    }
    return images;
}

// Returns nothing, rather than an empty list, when xcrun is missing or its answer is malformed.
// The caller then offers no images, instead of treating every image as unregistered.
std::optional<std::vector<RegisteredRuntime>> registeredRuntimes() {
    if (!existsNoFollow(Tools::current().xcrun)) return std::nullopt;
    auto list = toolJson({"simctl", "runtime", "list", "-j"});
    if (!list || !list->is_object()) return std::nullopt;
    std::vector<RegisteredRuntime> runtimes;
    for (const auto& [key, value] : list->items()) {
        if (!value.is_object()) return std::nullopt;
        auto text = [&](const char* name) {
            auto it = value.find(name);
            return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        // Runtimes without a string "build" cannot be matched to an image and are left out.
        if (auto it = value.find("build"); it != value.end() && it->is_string())
            runtimes.push_back({text("build"), text("path"), text("state")});
    }
    return runtimes;
}

} // namespace

// Offers downloaded simulator images as up to two admin-removal items. Images changed within the
// last hour are skipped, and so are images whose folder is, or contains, a registered runtime's
// path, since that is the copy in use. The rest count as installed when some runtime with the same
// build is "Ready", and as spare otherwise.
std::vector<Item> simulatorImageItems(const std::set<std::string>& running, Date now,
                                      const std::string& root) {
    auto images = downloadedImages(root, now);
    if (images.empty()) return {};
    auto registered = registeredRuntimes();
    if (!registered) return {};
    std::vector<DownloadedImage> installed, spare;
    for (const auto& image : images) {
        // 3600 seconds: an image this fresh may still be downloading or installing.
        if (now - image.modified < 3600) continue;
        bool fromThis = std::any_of(registered->begin(), registered->end(), [&](const auto& r) {
            return !r.path.empty() &&
                   (r.path == image.path || r.path.starts_with(image.path + "/"));
        });
        if (fromThis) continue;
        bool ready = std::any_of(registered->begin(), registered->end(), [&](const auto& r) {
            return r.build == image.build && r.state == "Ready";
        });
        (ready ? installed : spare).push_back(image);
    }
    std::vector<Item> items;
    struct Row {
        const char* id;
        const char* prefix;
        const char* prefixRu;
        const char* after;
        const char* afterRu;
        const std::vector<DownloadedImage>* list;
    };
    // Components of the simulator tool are downloaded again from its settings, named as such.
    const Row rows[] = {
        {"simulator-images-installed", "Downloaded simulator images, already installed: ",
         "Скачанные образы симулятора, уже установлены: ",
         "already installed: the runtime keeps its own copy; the Mac asks for your password",
         "уже установлены: у среды своя копия; Mac спросит пароль", &installed},
        {"simulator-images-spare", "Downloaded simulator images, not installed: ",
         "Скачанные образы симулятора, не установлены: ",
         "not installed: download again in Xcode → Settings → Components; the Mac asks for your "
         "password",
         "не установлены, можно скачать снова в Xcode → Settings → Components; Mac спросит пароль",
         &spare}};
    // Lists the images as "platform version (build)" in the target's text, and shows the sorted
    // paths as a Terminal command the user can run.
    for (const auto& row : rows) {
        if (row.list->empty()) continue;
        std::string listText;
        std::vector<std::string> paths;
        for (const auto& image : *row.list) {
            if (!listText.empty()) listText += ", ";
            listText += image.platform + " " + image.version + " (" + image.build + ")";
            paths.push_back(image.path);
        }
        std::sort(paths.begin(), paths.end());
        Target target{row.id,
                      std::string(row.prefix) + listText,
                      std::string(row.prefixRu) + listText,
                      {},
                      Removal::admin,
                      row.after,
                      row.afterRu,
                      false,
                      {"xcodebuild"}};
        Item item = makeItem(target, paths, running);
        item.command = terminalRemoveCommand(item.paths);
        items.push_back(std::move(item));
    }
    return items;
}

// Checks each path again against assetRoot, because the Item's paths may not come straight from
// simulatorImageItems. Valid paths are removed in one privileged osascript run.
std::vector<std::string> removeDownloadedImages(const std::vector<std::string>& paths) {
    std::vector<std::string> lines, valid;
    for (const auto& path : paths) {
        if (isDownloadedImagePath(path, assetRoot))
            valid.push_back(path);
        else
            lines.push_back(path + ": refused (not a downloaded simulator image)");
    }
    if (valid.empty()) return lines;
    // Paths reach the script as run arguments, not as part of the script text. Each one is
    // shell-quoted with "quoted form of", so its spaces and quotes stay inside one argument.
    std::string script = "on run argv\n"
                         "    set cmd to \"/bin/rm -rf --\"\n"
                         "    repeat with p in argv\n"
                         "        set cmd to cmd & \" \" & quoted form of (p as text)\n"
                         "    end repeat\n"
                         "    do shell script cmd with administrator privileges with prompt "
                         "\"Ulmar Vesko: remove downloaded simulator images\"\n"
                         "end run";
    std::vector<std::string> arguments{"-e", script};
    arguments.insert(arguments.end(), valid.begin(), valid.end());
    const auto& tools = Tools::current();
    std::string command = terminalRemoveCommand(valid);
    // If the run fails or is cancelled, the failure text is returned together with the Terminal
    // command for all valid paths.
    if (auto failure = runTool(tools.osascript, arguments, nullptr, {}, tools.timeLimit)) {
        lines.push_back(*failure + " — in Terminal: " + command);
        return lines;
    }
    // Reports once, with the Terminal command for all paths, as soon as one path remains after a
    // run that reported success.
    for (const auto& path : valid)
        if (existsNoFollow(path)) {
            lines.push_back(path + ": still there (macOS protects it) — in Terminal: " + command);
            break;
        }
    return lines;
}

// Collects the folders of devices that the simulator tool marks unavailable, each being the parent
// of the device's "dataPath". The whole result is dropped if the device map holds a non-array or
// non-object where entries belong. Only existing, removable folders are kept.
std::vector<std::string> unavailableSimulatorFolders() {
    if (!existsNoFollow(Tools::current().xcrun) ||
        !existsNoFollow(expandTilde("~/Library/Developer/CoreSimulator/Devices")))
        return {};
    auto list = toolJson({"simctl", "list", "devices", "unavailable", "-j"});
    if (!list || !list->is_object()) return {};
    auto devices = list->find("devices");
    if (devices == list->end() || !devices->is_object()) return {};
    std::vector<std::string> folders;
    for (const auto& [runtime, entries] : devices->items()) {
        if (!entries.is_array()) return {};
        for (const auto& device : entries) {
            if (!device.is_object()) return {};
            auto data = device.find("dataPath");
            if (data == device.end() || !data->is_string()) continue;
            std::string folder = fs::path(data->get<std::string>()).parent_path().string();
            if (isFolder(folder) && isRemovablePath(folder)) folders.push_back(folder);
        }
    }
    return folders;
}

// ---- Old versions ----

std::optional<std::vector<std::int64_t>> versionNumbers(const std::string& text) {
    // Takes the first run of two to four dotted numbers that does not follow a digit or comma. For
    // example, "iPhone15,2 17.1 (21B74)" gives [17, 1], and the "15,2" model number is skipped.
    auto matched = firstMatch("(?<![\\d,])\\d+(\\.\\d+){1,3}", text);
    if (!matched) return std::nullopt;
    return numbersOf(*matched);
}

// Compares numbers left to right. When one list is a prefix of the other, the longer one is newer:
// [17, 1, 0] beats [17, 1]. An empty list is never newer than anything.
bool isNewerVersion(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return a.size() > b.size();
}

// In each DeviceSupport folder, keeps every entry whose major.minor is one of the two newest
// major.minor pairs, and chooses the rest. Entries with no version in their name are never chosen.
std::vector<std::string> oldDeviceSupport() {
    std::vector<std::string> chosen;
    for (const char* folderText : {"~/Library/Developer/Xcode/iOS DeviceSupport",
                                   "~/Library/Developer/Xcode/watchOS DeviceSupport",
                                   "~/Library/Developer/Xcode/tvOS DeviceSupport",
                                   "~/Library/Developer/Xcode/visionOS DeviceSupport"}) {
        std::string folder = expandTilde(folderText);
        if (!isFolder(folder) || !isRemovablePath(folder)) continue;
        std::vector<std::pair<std::vector<std::int64_t>, std::string>> versions;
        for (const auto& name : entryNames(folder, 10000))
            if (auto numbers = versionNumbers(name)) versions.emplace_back(*numbers, name);
        std::vector<std::vector<std::int64_t>> sorted;
        for (const auto& [numbers, name] : versions)
            sorted.push_back(numbers);
        // Ascending order: `a` comes first when `b` is newer.
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return isNewerVersion(b, a); });
        auto key = [](const std::vector<std::int64_t>& v) {
            std::string text;
            for (std::size_t i = 0; i < std::min<std::size_t>(2, v.size()); ++i) {
                if (i) text += '.';
                text += std::to_string(v[i]);
            }
            return text;
        };
        std::set<std::string> kept;
        // Walks from the newest down until two distinct keys are held. For 17.2.1, 17.2, 16.4 and
        // 15.0 the kept keys are "17.2" and "16.4", so only 15.0 is chosen.
        for (auto it = sorted.rbegin(); it != sorted.rend() && kept.size() < 2; ++it)
            kept.insert(key(*it));
        for (const auto& [numbers, name] : versions)
            if (!kept.contains(key(numbers))) chosen.push_back(folder + "/" + name);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// Apps without a bundle ID are left out, since copies cannot be matched without one.
std::map<std::string, std::vector<Uninstall::App>>
groupAppsByBundleID(const std::vector<Uninstall::App>& apps) {
    std::map<std::string, std::vector<Uninstall::App>> groups;
    for (const auto& app : apps)
        if (app.bundleID) groups[*app.bundleID].push_back(app);
    return groups;
}

// For each bundle ID found two or more times, chooses every copy except the newest. Copies that
// are running, that have the same version as the newest, or that contain the executable of a user
// process are also spared. The Downloads and Desktop folders are searched too when userFolderLeave
// is set.
std::vector<std::string> oldAppVersions(bool userFolderLeave,
                                        const std::vector<std::string>& processPaths) {
    std::vector<std::string> roots = Uninstall::defaultRoots();
    if (userFolderLeave) {
        roots.push_back(platform::userFolder(platform::UserFolder::downloads).string());
        roots.push_back(platform::userFolder(platform::UserFolder::desktop).string());
    }
    auto apps = Uninstall::listApps(false, Uninstall::homePath(), roots, 20);
    std::vector<std::string> chosen;
    for (const auto& [id, group] : groupAppsByBundleID(apps)) {
        if (group.size() < 2) continue;
        // A missing or unparseable version gives an empty list, which never counts as newer. A
        // copy with a known version therefore wins over one without.
        auto versionOf = [](const Uninstall::App& app) {
            return app.version ? versionNumbers(*app.version).value_or(std::vector<std::int64_t>{})
                               : std::vector<std::int64_t>{};
        };
        const Uninstall::App* newest = &group.front();
        for (const auto& app : group)
            if (isNewerVersion(versionOf(app), versionOf(*newest))) newest = &app;
        for (const auto& app : group) {
            bool inUse = std::any_of(processPaths.begin(), processPaths.end(),
                                     [&](const auto& p) { return p.starts_with(app.path + "/"); });
            // Equal versions stay: two copies of 2.1 both remain, and only older copies go.
            if (app.path == newest->path || app.running || versionOf(app) == versionOf(*newest) ||
                inUse)
                continue;
            chosen.push_back(app.path);
        }
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// Trashes a path only when it ends in ".app" and lies inside a default program root that is not
// under "~", or passes isRemovablePath. Refusals and RemovalError messages become lines for the
// caller.
std::vector<std::string> trashOldAppCopies(const std::vector<std::string>& paths) {
    std::vector<std::string> lines;
    for (const auto& path : paths) {
        bool inProgramFolder = false;
        for (const auto& root : Uninstall::defaultRoots())
            if (!root.starts_with('~') && path.starts_with(root + "/")) inProgramFolder = true;
        if (path.ends_with(".app") && (inProgramFolder || isRemovablePath(path))) {
            try {
                Uninstall::moveToTrash(path);
            } catch (const Uninstall::RemovalError& error) {
                lines.push_back(path + ": " + error.what());
            }
        } else {
            lines.push_back(path + ": refused");
        }
    }
    return lines;
}

namespace {

// Walks at most three levels (depth 0 to 2). In a folder with two or more version-named
// subfolders, every version except the newest and any that contains a user process's executable
// goes into results. A folder with fewer such subfolders is descended into instead.
void findToolVersions(const std::string& folder, int depth,
                      const std::vector<std::string>& processPaths,
                      std::vector<std::string>& results) {
    if (depth > 2) return;
    auto names = entryNames(folder, 10000);
    std::vector<std::pair<std::vector<std::int64_t>, std::string>> versions;
    for (const auto& name : names) {
        std::string path = folder + "/" + name;
        // Names like "1.2", "v2.0.1" or "1.0.3-beta.2": an optional "v", two to four dotted
        // numbers and an optional suffix after -, +, . or _.
        if (!firstMatch("^v?\\d+(\\.\\d+){1,3}([-+._][\\w.]+)?$", name) || !isFolder(path) ||
            !isRemovablePath(path))
            continue;
        if (auto numbers = versionNumbers(name)) versions.emplace_back(*numbers, path);
    }
    // The search stops at the first level holding a version set, so folders inside version folders
    // are never examined.
    if (versions.size() < 2) {
        // Subfolders named here are never descended into.
        static const std::set<std::string> never{"Containers",   "Group Containers", "MobileSync",
                                                 "node_modules", "Google",           "Microsoft",
                                                 "AddressBook"};
        for (const auto& name : names) {
            std::string path = folder + "/" + name;
            if (name.starts_with('.') || never.contains(name) || name.ends_with(".app") ||
                !isFolder(path) || !isRemovablePath(path))
                continue;
            findToolVersions(path, depth + 1, processPaths, results);
        }
        return;
    }
    // Numeric comparison, so "1.0.10" beats "1.0.3" even though it sorts earlier as text.
    const auto* newest = &versions.front();
    for (const auto& version : versions)
        if (isNewerVersion(version.first, newest->first)) newest = &version;
    for (const auto& version : versions) {
        if (&version == newest) continue;
        bool inUse = std::any_of(processPaths.begin(), processPaths.end(), [&](const auto& p) {
            return p.starts_with(version.second + "/");
        });
        if (!inUse) results.push_back(version.second);
    }
}

} // namespace

// Searches Application Support, ~/.local/share and ~/.cache for old version folders. Roots are
// standardized and deduplicated first, so one folder reached under two names is scanned once.
std::vector<std::string> oldToolVersions(const std::vector<std::string>& processPaths) {
    std::vector<std::string> roots;
    for (const std::string& root : {platform::applicationSupportFolder().string(),
                                    expandTilde("~/.local/share"), expandTilde("~/.cache")}) {
        std::string standard = standardized(root);
        if (std::find(roots.begin(), roots.end(), standard) == roots.end())
            roots.push_back(standard);
    }
    std::vector<std::string> results;
    for (const auto& root : roots)
        if (isFolder(root) && isRemovablePath(root))
            findToolVersions(root, 0, processPaths, results);
    std::sort(results.begin(), results.end());
    return results;
}

// ---- System targets ----

std::vector<std::string> userProcessPaths() {
    // Only processes of the current user with a known executable path count. These paths protect
    // folders that hold a running program.
    std::vector<std::string> paths;
    uid_t uid = getuid();
    for (const auto& [pid, reading] : ProcessTable::shared().read(2.0))
        if (reading.uid == uid && !reading.path.empty()) paths.push_back(reading.path);
    return paths;
}

// Returns the newest modification date of the path and, down to `depth` levels, of what it holds.
// At most 500 entries are read per folder, and a listing error ends that folder quietly. A path
// with no date counts as the distant past.
Date newestModification(const std::string& path, int depth) {
    Date newest = modificationDate(path, false).value_or(Date::distantPast());
    if (depth >= 1) {
        std::size_t seen = 0;
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end && seen < 500;
             it.increment(error), ++seen)
            newest = std::max(newest, newestModification(it->path().string(), depth - 1));
    }
    return newest;
}

// Accepts TMPDIR only if it is absolute and resolves to a real folder owned by this user with mode
// exactly 0700. Shared or system temporary folders, and anything that fails these checks, give
// nothing, so nothing is offered.
std::optional<std::string> privateTemporaryFolder() {
    const char* variable = std::getenv("TMPDIR");
    if (!variable || variable[0] != '/') return std::nullopt;
    std::error_code error;
    fs::path real = fs::canonical(variable, error);
    if (error) return std::nullopt;
    struct stat st {};
    if (lstat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 07777) != 0700)
        return std::nullopt;
    std::string text = real.string();
    if (text == "/tmp" || text == "/var/tmp" || text == "/") return std::nullopt;
    return text;
}

namespace {
// Like the logs' 5,000 files, a temporary folder offers at most this many entries at a time.
constexpr std::size_t tempEntryLimit = 10000;
} // namespace

// Chooses top-level entries of the private temporary folder that are regular files or folders
// (symbolic links are skipped) and not system or hidden names. Each must have had no change, even
// two levels inside a folder, for over 259,200 seconds (3 days), and must not hold a running
// executable.
std::vector<std::string> oldTempFiles(Date now, const std::vector<std::string>& processPaths) {
    auto folder = privateTemporaryFolder();
    if (!folder) return {};
    std::vector<std::string> taken;
    std::error_code error;
    for (fs::directory_iterator it(*folder, error), end;
         !error && it != end && taken.size() < tempEntryLimit; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("com.apple.") || name.starts_with('.') || name == "TemporaryItems")
            continue;
        std::string path = *folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
            continue;
        Date age = newestModification(path, S_ISDIR(st.st_mode) ? 2 : 0);
        // The date must lie strictly before the cutoff.
        if (!(age < now - 259200)) continue;
        bool inUse = std::any_of(processPaths.begin(), processPaths.end(), [&](const auto& p) {
            return p == path || p.starts_with(path + "/");
        });
        if (!inUse) taken.push_back(path);
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

// Chooses regular files under ~/Library/Logs older than 2,592,000 seconds (30 days). A file with
// no date counts as new.
std::vector<std::string> oldLogs(Date now) {
    // The other platform's per-user log folder; nothing keeps logs there on this system.
    std::string folder = expandTilde("~/Library/Logs");
    if (!isFolder(folder) || !isRemovablePath(folder)) return {};
    std::vector<std::string> taken;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
    for (; !error && it != end && taken.size() < 5000; it.increment(error)) {
        // it.depth() counts from 0 at the top, so entries at depth 4 and below are skipped and not
        // descended into. Files from the top level down to depth 3 are the ones examined.
        if (it.depth() + 1 >= 5) {
            it.disable_recursion_pending();
            continue;
        }
        std::string path = it->path().string();
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (modificationDate(path, false).value_or(now) < now - 2592000) taken.push_back(path);
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

// Chooses files in Downloads whose extension, in any case, marks an unfinished download and whose
// date is over 86,400 seconds (one day) old. Files without a date are left alone.
std::vector<std::string> partialDownloads(Date now) {
    std::string folder = platform::userFolder(platform::UserFolder::downloads).string();
    if (!isFolder(folder) || !isRemovablePath(folder)) return {};
    static const std::set<std::string> extensions{"crdownload", "download", "part", "opdownload",
                                                  "partial"};
    std::vector<std::string> taken;
    for (const auto& name : entryNames(folder)) {
        std::string extension = fs::path(name).extension().string();
        // `extension()` includes the dot, so a lone "." has size 1 and is skipped before substr(1)
        // drops the dot.
        if (extension.size() < 2 || !extensions.contains(text::lowercased(extension.substr(1))))
            continue;
        std::string path = folder + "/" + name;
        if (auto date = modificationDate(path, true); date && *date < now - 86400)
            taken.push_back(path);
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

// Returns the first listed Homebrew location that is an executable file.
std::optional<std::string> brewPath() {
    for (const auto& path : Tools::current().brew)
        if (platform::isExecutableFile(path)) return path;
    return std::nullopt;
}

// Reads "brew cleanup -n" output. Each "Would remove: " line gives the path before its first " (",
// so "Would remove: /x/y.tar.gz (12.3MB)" gives "/x/y.tar.gz". No such lines means nothing to
// clean.
std::optional<std::pair<std::vector<std::string>, std::int64_t>>
parseBrewDryRun(const std::string& raw) {
    std::string output = text::lossyUTF8(raw);
    std::vector<std::string> paths;
    for (auto line : text::splitAt(output, '\n')) {
        static constexpr std::string_view lead = "Would remove: ";
        if (!line.starts_with(lead)) continue;
        std::string_view rest = line.substr(lead.size());
        auto cut = rest.find(" (");
        // Pieces are split at " (" with empty ones dropped: a leading " (" leaves the next.
        while (cut == 0) {
            rest.remove_prefix(2);
            cut = rest.find(" (");
        }
        paths.emplace_back(cut == std::string_view::npos ? rest : rest.substr(0, cut));
    }
    if (paths.empty()) return std::nullopt;
    std::int64_t estimate = 0;
    // The whole match is read: "approximately 1.5GB" loses its lead, "1.5" parses, and a decimal
    // scale gives 1,500,000,000 bytes. Without such a line the estimate stays 0.
    if (auto matched = firstMatch("approximately ([\\d.]+)([KMGT]?B)", output)) {
        std::string number = *matched;
        replaceAll(number, "approximately ", "");
        auto end = number.find_first_not_of("0123456789.");
        std::string digits = number.substr(0, end);
        double value = 0;
        auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc()) value = 0;
        double scale = matched->ends_with("TB")   ? 1e12
                       : matched->ends_with("GB") ? 1e9
                       : matched->ends_with("MB") ? 1e6
                       : matched->ends_with("KB") ? 1e3
                                                  : 1;
        double product = value * scale;
        // A figure past what a byte count holds is shown as the largest one.
        estimate = product >= 0x1p63 ? std::numeric_limits<std::int64_t>::max()
                                     : static_cast<std::int64_t>(product);
    }
    return std::pair{std::move(paths), estimate};
}

// Runs the dry run with Homebrew's auto-update and hints turned off. A missing brew or a failed
// run gives nothing, so no Homebrew item is offered.
std::optional<std::pair<std::vector<std::string>, std::int64_t>> brewCleanupPreview() {
    auto brew = brewPath();
    if (!brew) return std::nullopt;
    std::string output;
    if (runTool(*brew, {"cleanup", "--prune=all", "-n"}, &output,
                {{"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"HOMEBREW_NO_ENV_HINTS", "1"}},
                Tools::current().timeLimit))
        return std::nullopt;
    return parseBrewDryRun(output);
}

// Builds the item list in a fixed order, with the simulator image items last. Partial downloads
// are offered only when userFolderLeave is set, and Homebrew only when its dry run succeeds.
std::vector<Item> systemItems(const std::set<std::string>& running,
                              const std::vector<std::string>& processPaths, bool userFolderLeave,
                              Date now) {
    std::vector<Item> items;
    auto add = [&](Target target, std::vector<std::string> paths,
                   std::optional<std::int64_t> bytes = std::nullopt) {
        // Empty results give no item.
        if (paths.empty()) return;
        Item item = makeItem(target, std::move(paths), running);
        item.bytes = bytes;
        items.push_back(std::move(item));
    };
    add({"temp-files",
         "Temporary files older than 3 days",
         "Временные файлы старше 3 дней",
         {},
         Removal::delete_,
         "nothing: apps make new ones when needed",
         "ничего: программы создадут новые, когда понадобится",
         true,
         {}},
        oldTempFiles(now, processPaths));
    add({"old-logs",
         "Logs and crash reports older than 30 days",
         "Журналы и отчёты о сбоях старше 30 дней",
         {},
         Removal::delete_,
         "nothing: only old records go",
         "ничего: уходят только старые записи",
         true,
         {}},
        oldLogs(now));
    if (userFolderLeave)
        add({"partial-downloads",
             "Unfinished downloads (older than a day)",
             "Недокачанные загрузки (старше суток)",
             {},
             Removal::trash,
             "moved to the Trash; start the download again if needed",
             "уйдут в Корзину; при необходимости скачайте заново",
             true,
             {}},
            partialDownloads(now));
    if (auto brew = brewCleanupPreview())
        add({"homebrew-old",
             "Old Homebrew versions and downloads (brew cleanup)",
             "Старые версии и загрузки Homebrew (brew cleanup)",
             {},
             Removal::command,
             "the current versions stay",
             "текущие версии остаются",
             true,
             {"brew"}},
            brew->first, brew->second);
    add({"device-support",
         "Device symbols of old iOS / watchOS versions",
         "Символы устройств старых версий iOS / watchOS",
         {},
         Removal::delete_,
         "the two newest versions per platform stay; older ones are copied again if such a device "
         "connects",
         "две новейшие версии на платформу остаются; старые скопируются снова, если подключить "
         "такое устройство",
         true,
         {"Xcode"}},
        oldDeviceSupport());
    {
        // Runtime labels stand in the item's paths; deleteRuntimes reads the ids back out of them.
        auto runtimes = oldRuntimes(now);
        std::vector<std::string> labels;
        std::int64_t bytes = 0;
        for (const auto& runtime : runtimes) {
            labels.push_back(runtime.label);
            bytes += runtime.bytes;
        }
        add({"old-simulator-runtimes",
             "Old simulator runtimes (iOS, watchOS…)",
             "Старые среды симуляторов (iOS, watchOS…)",
             {},
             Removal::command,
             "download again in Xcode → Settings → Components if needed",
             "при необходимости скачайте снова в Xcode → Settings → Components",
             false,
             simulatorPrograms()},
            labels, bytes);
    }
    add({"old-app-versions",
         "Older copies of installed apps",
         "Старые копии установленных программ",
         {},
         Removal::trash,
         "moved to the Trash; the newest copy stays",
         "уйдут в Корзину; новейшая копия остаётся",
         false,
         {}},
        oldAppVersions(userFolderLeave, processPaths));
    add({"old-tool-versions",
         "Old versions kept by tools and apps (e.g. Claude Code)",
         "Старые версии, которые хранят программы (например, Claude Code)",
         {},
         Removal::delete_,
         "the newest version and any version in use stay",
         "новейшая версия и те, что сейчас работают, остаются",
         false,
         {}},
        oldToolVersions(processPaths));
    for (auto& item : simulatorImageItems(running, now, assetRoot))
        items.push_back(std::move(item));
    return items;
}

// Removes the items whose ids need special handling, and returns nothing for any other id. Each
// handled path is checked again before removal, since the Item may have changed since it was
// offered.
std::optional<ErrorLines> removeSystemItem(const Item& item) {
    ErrorLines lines;
    if (item.id == "homebrew-old") {
        auto brew = brewPath();
        // Runs the same cleanup without "-n" and adds any failure as a line.
        if (!brew)
            lines.add("brew not found");
        else if (auto failure =
                     runTool(*brew, {"cleanup", "--prune=all"}, nullptr,
                             {{"HOMEBREW_NO_AUTO_UPDATE", "1"}}, Tools::current().timeLimit))
            lines.add(*failure);
    } else if (item.id == "old-simulator-runtimes") {
        lines.add(deleteRuntimes(item.paths));
    } else if (item.id == "simulator-images-installed" || item.id == "simulator-images-spare") {
        lines.add(removeDownloadedImages(item.paths));
    } else if (item.id == "temp-files") {
        for (const auto& path : item.paths) {
            // Found again for each path, so a change in TMPDIR or its folder is seen at once.
            auto folder = privateTemporaryFolder();
            std::error_code error;
            fs::path real = fs::canonical(path, error);
            // The resolved path must equal the given one and lie inside the private temporary
            // folder. A path reached through a symbolic link, or one outside that folder, is
            // refused.
            if (!folder || error || !real.string().starts_with(*folder + "/") ||
                real.string() != path) {
                lines.add(path + ": refused (not in the temporary folder)");
                continue;
            }
            removePath(path, Removal::delete_, lines);
        }
    } else if (item.id == "old-app-versions") {
        lines.add(trashOldAppCopies(item.paths));
    } else {
        // Not one of the ids handled here; the caller gets nothing back.
        return std::nullopt;
    }
    return lines;
}

} // namespace ulmar::Cleanup
