/*
 * Carries out the self-update of the family's programs. parseFeed turns a size-bounded JSON feed
 * into a Release, and check compares it with the installed version and build. download clears the
 * product's cache folder, fetches the disk image, checks its SHA-256, mounts it, copies the bundle
 * out with ditto and verifies it with checkSignature. swapAndRelaunch then starts a detached
 * script that swaps the bundles once the pid has exited. Environment supplies every outside tool,
 * client and path.
 */
#include "BrennCore/Updates/SelfUpdate.h"

#include "BrennCore/Cleanup/Bundles.h"
#include "BrennCore/Store/JsonCoding.h"
#include "BrennCore/Updates/URLError.h"
#include "BrennCore/Updates/Versions.h"
#include "Platform/Crypto.h"
#include "Platform/Folders.h"
#include "Platform/Text.h"
#include "Platform/WebURL.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace ulmar::SelfUpdate {

namespace {

// A feed is one small object from outside: bounded in nesting and size.
constexpr std::size_t feedDepth = 64;
// The 1 MiB cap is tested before parsing, so an oversized feed is never handed to json::parse.
constexpr std::size_t feedCap = 1u << 20;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// Text read as a decimal whole number with an optional sign.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    // from_chars rejects a leading '+', so it is stripped here. "+5" gives 5 and "-5" gives -5,
    // while "+-5", "++5", "5x", empty text and out-of-range values give nothing.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool writable(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

platform::RunOptions toolOptions(const Environment& environment) {
    platform::RunOptions options;
    options.environment = environment.toolEnvironment;
    return options;
}

} // namespace

bool Release::isNewer(const std::string& thanVersion, const std::string& installedBuild) const {
    // Either test suffices: version "2.0" with build "41" counts as newer than installed "2.0"
    // with build "40".
    return AppUpdates::isNewer(build, installedBuild) || AppUpdates::isNewer(version, thanVersion);
}

const Environment& Environment::standard() {
    // Built once on the first call; the caches folder is resolved at that moment.
    static const Environment environment = [] {
        Environment e;
        e.cacheRoot = platform::cachesFolder() / "UlmarBrenn";
        return e;
    }();
    return environment;
}

std::optional<Release> parseFeed(std::string_view bytes, std::string_view host) {
    if (bytes.size() > feedCap) return std::nullopt;
    auto document = json::parse(bytes, feedDepth);
    // A top-level value other than an object, such as an array, is rejected like unparseable
    // bytes.
    if (!document || !document->is_object()) return std::nullopt;
    auto textAt = [&](const char* key) -> std::optional<std::string> {
        auto found = document->find(key);
        if (found == document->end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    auto version = textAt("version"), url = textAt("url"), sha = textAt("sha256");
    if (!version || !url || !sha) return std::nullopt;
    auto address = platform::WebURL::parseAddress(*url);
    // The url must be https on exactly the given host; it is kept as written, not normalised.
    if (!address || address->scheme != "https" || address->host() != host) return std::nullopt;
    // Exactly 64 hex digits in any case are accepted; they are lowercased below to match
    // sha256()'s lower-case output.
    if (sha->size() != 64 || !std::all_of(sha->begin(), sha->end(), isHexDigit))
        return std::nullopt;
    // A string build is taken verbatim and an integer 42 becomes "42". A missing build, or one
    // that is a float or a bool, stays "0".
    std::string build = "0";
    if (auto text = textAt("build")) {
        build = *text;
    } else if (auto found = document->find("build"); found != document->end()) {
        if (found->is_number_unsigned())
            build = std::to_string(found->get<std::uint64_t>());
        else if (found->is_number_integer())
            build = std::to_string(found->get<std::int64_t>());
    }
    return Release{*version, build, *url, text::lowercased(*sha)};
}

std::optional<Release> check(const Product& product, const std::string& version,
                             const std::string& build, const AppUpdates::Fetch& fetch,
                             std::string_view host) {
    // Fetch errors propagate. An unusable feed throws, while a valid but not newer release answers
    // nothing.
    std::string body = fetch(product.feed);
    auto release = parseFeed(body, host);
    if (!release) throw URLError(URLError::Code::cannotParseResponse);
    if (release->isNewer(version, build)) return release;
    return std::nullopt;
}

std::vector<std::string> bundleNames(const Product& product) {
    std::vector<std::string> names{product.name + ".app"};
    if (product.formerName) names.push_back(*product.formerName + ".app");
    return names;
}

std::optional<Installed> findInstalled(const Product& product,
                                       const std::vector<std::filesystem::path>& folders) {
    // Names form the outer loop, so the current name is tried in every folder before the former
    // name in any. With folders A and B the order is A/Name, B/Name, A/Former, B/Former.
    for (const auto& name : bundleNames(product)) {
        for (const auto& folder : folders) {
            std::filesystem::path candidate = folder.string() + "/" + name;
            auto info = Bundles::readInfo(candidate);
            // A bundle whose identifier differs is skipped, and the search goes on.
            if (!info || Bundles::text(*info, "CFBundleIdentifier") != product.bundleID) continue;
            return Installed{candidate.string(),
                             Bundles::text(*info, "CFBundleShortVersionString").value_or("0"),
                             Bundles::text(*info, "CFBundleVersion").value_or("0")};
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, bool>>
readModuleRequests(const std::filesystem::path& bundle) {
    auto info = Bundles::readInfo(bundle);
    if (!info || Bundles::text(*info, "CFBundleIdentifier") != companionBundleID)
        return std::nullopt;
    // The level stays 0 when the key is absent or holds an unusable value.
    std::int64_t level = 0;
    if (auto found = info->find(moduleRequestsKey); found != info->end()) {
        const auto& value = found->second;
        if (const auto* integer = value.as<std::int64_t>())
            level = *integer;
        else if (const auto* real = value.as<double>()) {
            // NaN, infinities and magnitudes of 9e18 or more stay 0, which keeps the cast within
            // int64 range; 2.7 truncates to 2.
            if (std::isfinite(*real) && std::fabs(*real) < 9e18)
                level = static_cast<std::int64_t>(*real);
        } else if (const auto* flag = value.as<bool>()) {
            // true maps to 1, below moduleRequestsLevel 2, so a bool alone never enables module
            // requests.
            level = *flag ? 1 : 0;
        } else if (const auto* text = value.as<std::string>()) {
            level = wholeNumber(*text).value_or(0);
        }
    }
    // A missing version becomes "", and the flag is true only for a level of at least
    // moduleRequestsLevel.
    return std::pair{Bundles::text(*info, "CFBundleShortVersionString").value_or(""),
                     level >= moduleRequestsLevel};
}

bool companionServesModules(const std::vector<std::filesystem::path>& folders) {
    auto installed = findInstalled(Product::companion(), folders);
    if (!installed) return false;
    auto requests = readModuleRequests(installed->path);
    return requests && requests->second;
}

std::filesystem::path cacheFolder(const Product& product, const Environment& environment) {
    // The companion uses "update" and others use "update-" plus their bundle ID, so products never
    // share a folder.
    if (product == Product::companion()) return environment.cacheRoot / "update";
    return environment.cacheRoot / ("update-" + product.bundleID);
}

std::string sha256(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
    platform::crypto::SHA256 digest;
    std::string buffer(1u << 20, '\0');
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried instead of failing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved before close, which may overwrite it.
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), file.string());
        }
        if (n == 0) break;
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    auto bytes = digest.finish();
    return text::hex(std::as_bytes(std::span(bytes)));
}

int run(const std::string& program, const std::vector<std::string>& arguments,
        const Environment& environment) {
    // Each tool is bounded by the environment's toolTimeLimit, and only its exit status is
    // returned.
    return platform::runBounded(program, arguments, environment.toolTimeLimit,
                                toolOptions(environment))
        .status;
}

void checkSignature(const std::filesystem::path& bundle, const Release& release,
                    const Product& product, const Environment& environment) {
    auto info = Bundles::readInfo(bundle);
    if (!info || Bundles::text(*info, "CFBundleIdentifier") != product.bundleID)
        throw Failure("not " + product.name);
    if (Bundles::text(*info, "CFBundleShortVersionString") != release.version)
        throw Failure("version is not " + release.version);
    // The requirement asks for the product's identifier, an Apple-anchored chain and a leaf
    // certificate whose OU equals the environment's teamID.
    std::string requirement = "identifier \"" + product.bundleID +
                              "\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
                              environment.teamID + "\"";
    using platform::CodeSigning;
    constexpr unsigned flags = CodeSigning::checkAllArchitectures | CodeSigning::checkNestedCode |
                               CodeSigning::strictValidation;
    if (!environment.signing->satisfies(bundle, requirement, flags))
        throw Failure("the signature is not " + product.name + "'s");
    // Gatekeeper must accept the bundle for execution (exit 0) in addition to the signature check.
    if (run(environment.spctl, {"--assess", "--type", "execute", bundle.string()}, environment) !=
        0)
        throw Failure("not notarized by Apple");
}

std::filesystem::path download(const Release& release, const Product& product,
                               const std::function<void(Step)>& progress,
                               const Environment& environment) {
    namespace fs = std::filesystem;
    const fs::path folder = cacheFolder(product, environment);
    std::error_code ignored;
    // Leftovers from an earlier attempt are removed first; failures there are ignored, but
    // creating the folder throws.
    fs::remove_all(folder, ignored);
    fs::create_directories(folder); // throws the platform's error
    progress(Step::downloading);
    // Here only that the address parses is checked; parseFeed enforces https and the host.
    if (!platform::WebURL::parseAddress(release.url)) throw Failure("bad url");

    platform::HttpRequest request;
    request.url = release.url;
    request.headers = {{"User-Agent", AppUpdates::userAgent}};
    request.timeout = 60;
    // Images get 60 s and up to 1 GiB, far more than a feed's fetch allows.
    request.maxBytes = std::size_t{1} << 30;
    // The body lands under a fixed name in the cache folder; no name from the feed is used.
    const fs::path received = folder / "download";
    auto response = environment.http->download(request, received);
    // A partial body from a failed answer is deleted before throwing.
    if (response.status != 200) {
        fs::remove(received, ignored);
        throw Failure("download: HTTP error");
    }
    const fs::path image = folder / "update.dmg";
    fs::rename(received, image);
    progress(Step::verifying);

    // The digest is compared as text, so both sides must be lower-case hex.
    if (sha256(image) != release.sha256) throw Failure("SHA-256 does not match version.json");
    const fs::path mount = folder / "mount";
    fs::create_directories(mount);
    // The image is mounted read-only at a private mount point, with -nobrowse and -noautoopen, so
    // it neither appears to the user nor opens.
    if (run(environment.hdiutil,
            {"attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint", mount.string(),
             image.string()},
            environment) != 0)
        throw Failure("the DMG did not open");
    // The forced detach ignores its status. Every failure after the attach calls it before
    // throwing, so no mount stays behind.
    auto detach = [&] {
        run(environment.hdiutil, {"detach", "-quiet", "-force", mount.string()}, environment);
    };

    const fs::path target = folder / "new" / (product.name + ".app");
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        detach();
        throw fs::filesystem_error("cannot create a folder", target.parent_path(), error);
    }
    std::optional<fs::path> source;
    // The current name is preferred, so a disk image may still carry the bundle under its former
    // name.
    for (const auto& name : bundleNames(product)) {
        fs::path candidate = mount / name;
        if (fs::exists(candidate, ignored)) {
            source = candidate;
            break;
        }
    }
    // A missing bundle and a failed copy throw the same message.
    if (!source || run(environment.ditto, {source->string(), target.string()}, environment) != 0) {
        detach();
        throw Failure("no " + product.name + ".app in the DMG");
    }
    try {
        // Any error from the check is rethrown unchanged after the image is detached.
        checkSignature(target, release, product, environment);
    } catch (...) {
        detach();
        throw;
    }
    // Progress reports ready before the detach; the copied bundle stays in "new" for
    // swapAndRelaunch.
    fs::remove(image, ignored);
    progress(Step::ready);
    detach();
    return target;
}

std::string swapScript(bool relaunch) {
    // The script waits up to about 30 s for $3 to exit and clears $4. It moves the installed $1 to
    // $4 and the fresh $2 into $1, deleting $4 on success or moving it back on failure. It opens
    // $1 either way.
    return "i=0; while kill -0 \"$3\" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); "
           "done\n"
           "rm -rf \"$4\"\n"
           "if mv \"$1\" \"$4\"; then\n"
           "  if mv \"$2\" \"$1\"; then rm -rf \"$4\"; else mv \"$4\" \"$1\"; fi\n"
           "fi\n" +
           std::string(relaunch ? "open \"$1\"" : "true");
}

void swapAndRelaunch(const std::filesystem::path& installed, const std::filesystem::path& fresh,
                     pid_t pid, bool relaunch, const Product& product,
                     const Environment& environment) {
    std::string folder = Bundles::folderHolding(installed);
    // The move in the script needs write access to the folder holding the installed bundle, so
    // this is checked before any script starts.
    if (!writable(folder)) throw Failure(folder + " is not writable");
    // The displaced bundle is parked in the product's cache folder, which download clears on its
    // next run.
    std::filesystem::path old = cacheFolder(product, environment) / "old.app";
    // "swap" becomes $0; installed, fresh, pid and old become $1 to $4.
    if (!platform::startDetached(environment.shell,
                                 {"-c", swapScript(relaunch), "swap", installed.string(),
                                  fresh.string(), std::to_string(pid), old.string()},
                                 toolOptions(environment)))
        throw std::system_error(ENOENT, std::generic_category(),
                                "cannot start " + environment.shell);
}

} // namespace ulmar::SelfUpdate

ULMAR_CODING_INSTANCE(ulmar::SelfUpdate::Release)
