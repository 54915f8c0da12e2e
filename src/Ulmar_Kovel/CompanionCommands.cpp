/*
 * Sends text commands to the companion program as notifications and opens what the panel's items
 * point at. Commands whose first word is guarded are signed before posting. sendCompanionCommand
 * launches or brings forward the companion as needed, while sendCompanionCommandIfRunning only
 * posts to one already running. Session files are read on the calling thread, the process tree is
 * gathered on the background executor and walked on main; path checks likewise run in the
 * background and answer on main.
 */
#include "Ulmar_Kovel/CompanionCommands.h"

#include "BrennCore/Store/JsonCoding.h"
#include "BrennCore/Store/ModuleApp.h"
#include "BrennCore/Store/ModuleAuth.h"
#include "Platform/Files.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <sys/stat.h>

namespace ulmar {

namespace fs = std::filesystem;

namespace {

// Only the space character separates words, so "  stop now" gives "stop" and an all-space text
// gives an empty word.
std::string_view firstWord(std::string_view text) {
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find(' ', begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

/// An address made only of the characters an address may hold, percent escapes well formed.
bool isValidURL(std::string_view text) {
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // A percent sign needs two hex digits after it: for "a%2" i is 1 and i + 2 is 3, the
            // size, so it fails; "a%2F" passes and the loop skips both digits.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            i += 2;
        } else if (c >= 0x80 || (!std::isalnum(c) &&
                                 allowed.find(static_cast<char>(c)) == std::string_view::npos)) {
            return false;
        }
    }
    return !text.empty();
}

std::string withoutAll(std::string text, std::string_view piece) {
    // Each search restarts at the front, so pieces joined by a removal go too: "herherdr:dr:"
    // becomes "herdr:" and then empty.
    for (std::size_t at; (at = text.find(piece)) != std::string::npos;)
        text.erase(at, piece.size());
    return text;
}

} // namespace

CompanionCommands::Signer CompanionCommands::moduleKeySigner(std::filesystem::path store) {
    // The key file is looked up, and made if absent, on each signing, not once when the signer is
    // built.
    return [store = std::move(store)](const std::string& text, Date at) {
        return ModuleAuth::sign(text, at, ModuleAuth::loadOrCreateKey(ModuleAuth::keyURL(store)));
    };
}

std::optional<std::string> CompanionCommands::signCompanionCommand(const std::string& text) {
    std::string_view word = firstWord(text);
    // Unguarded words go out unsigned; a guarded word with no signer, or a signer that gives
    // nothing, yields nothing, which postCompanionCommand turns into a beep.
    if (!ModuleAuth::guardedWords.contains(word)) return text;
    if (!s_.signer) return std::nullopt;
    return s_.signer(text, s_.clock.now());
}

void CompanionCommands::postCompanionCommand(const std::string& text) {
    if (auto token = signCompanionCommand(text))
        s_.center.post(notification, *token);
    else
        s_.workspace.beep();
}

void CompanionCommands::sendCompanionCommand(const std::string& text) {
    // The companion is asked afresh on each send; with no check supplied it counts as not talking.
    bool talks = s_.recheckVeskoTalks && s_.recheckVeskoTalks();
    auto running = s_.workspace.runningApplication(SelfUpdate::companionBundleID);
    if (talks) {
        if (running) {
            postCompanionCommand(text);
            return;
        }
        auto location = s_.workspace.applicationLocation(SelfUpdate::companionBundleID);
        if (!location) {
            s_.workspace.beep();
            return;
        }
        // Both launch outcomes are posted to the main executor, and a successful launch posts the
        // command postDelayAfterLaunch later rather than at once.
        s_.workspace.openApplication(*location, [this, text](bool launched) {
            if (launched)
                s_.main.postAfter(postDelayAfterLaunch,
                                  [this, text] { postCompanionCommand(text); });
            else
                s_.main.post([this] { s_.workspace.beep(); });
        });
        return;
    }
    // A companion that takes no commands is only brought forward.
    if (running && s_.workspace.activate(*running)) return;
    auto location = s_.workspace.applicationLocation(SelfUpdate::companionBundleID);
    if (!location) {
        s_.workspace.beep();
        return;
    }
    // Opened without a completion, so a failed launch on this path gives no beep.
    s_.workspace.openApplication(*location, nullptr);
}

void CompanionCommands::sendCompanionCommandIfRunning(const std::string& text) {
    bool talks = s_.recheckVeskoTalks && s_.recheckVeskoTalks();
    // No launch, no activation and no beep: a stopped or non-talking companion misses the command,
    // as does a guarded one that cannot be signed.
    if (!talks || !s_.workspace.runningApplication(SelfUpdate::companionBundleID)) return;
    if (auto token = signCompanionCommand(text)) s_.center.post(notification, *token);
}

std::optional<std::pair<std::int32_t, std::optional<std::string>>>
CompanionCommands::findSessionProcess(const std::string& sessionID) {
    std::error_code error;
    fs::directory_iterator entries(s_.home / ".claude/sessions", error);
    if (error) return std::nullopt;
    std::size_t looked = 0;
    for (const auto& entry : entries) {
        if (entry.path().extension() != ".json") continue;
        // Only .json files count toward sessionFileLimit; since directory order is unspecified,
        // the first match found wins.
        if (++looked > sessionFileLimit) break;
        auto bytes = platform::readFile(entry.path(), 1u << 20);
        if (!bytes) continue;
        auto object = json::parse(*bytes);
        if (!object || !object->is_object()) continue;
        auto id = object->find("sessionId");
        if (id == object->end() || !id->is_string() ||
            id->get_ref<const std::string&>() != sessionID)
            continue;
        auto pid = object->find("pid");
        if (pid == object->end() || !pid->is_number_integer()) continue;
        // The value must fit an int32 process id: an unsigned 3000000000 is dropped.
        bool inRange =
            pid->is_number_unsigned()
                ? pid->get<std::uint64_t>() <=
                      std::uint64_t(std::numeric_limits<std::int32_t>::max())
                : pid->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                      pid->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
        if (!inRange) continue;
        std::optional<std::string> entryPoint;
        if (auto point = object->find("entrypoint"); point != object->end() && point->is_string())
            entryPoint = point->get<std::string>();
        return std::pair{pid->get<std::int32_t>(), entryPoint};
    }
    return std::nullopt;
}

void CompanionCommands::openSession(const LiveProgress::Item& item) {
    // Such items go to the companion with every "herdr:" removed, so "herdr:abc" sends "herdr
    // abc".
    if (item.kind == "herdr" || item.id.starts_with("herdr:")) {
        sendCompanionCommand("herdr " + withoutAll(item.id, "herdr:"));
        return;
    }
    auto session = findSessionProcess(item.id);
    // With no session file, or the desktop entry point, the application with claudeDesktopBundleID
    // is activated if it runs; only a successful activation returns here.
    if (!session || session->second == "claude-desktop") {
        if (auto desktop = s_.workspace.runningApplication(claudeDesktopBundleID))
            if (s_.workspace.activate(*desktop)) return;
    }
    if (!session) {
        s_.workspace.beep();
        return;
    }
    std::int32_t pid = session->first;
    // Gathering every process's parent may block, so it runs in the background; a missing
    // processParents gives an empty map and so a beep.
    s_.background.post([this, pid] {
        ProcessParents parents = s_.processParents ? s_.processParents() : ProcessParents{};
        s_.main.post([this, pid, parents = std::move(parents)] { walkUpFrom(pid, parents); });
    });
}

void CompanionCommands::walkUpFrom(std::int32_t pid, const ProcessParents& parents) {
    // The session's own process is never activated; the nearest application above it is.
    std::int32_t current = pid;
    for (int step = 0; step < ancestorSteps; ++step) {
        auto it = parents.find(current);
        // A missing entry or a parent below 2 (none, or the init process) ends the walk.
        if (it == parents.end() || it->second < 2) break;
        std::int32_t parent = it->second;
        // The first regular application found is the only one tried: if activating it fails the
        // walk beeps instead of climbing; after ancestorSteps levels with none it beeps too.
        if (s_.workspace.isRegularApplication(parent).value_or(false)) {
            if (s_.workspace.activate(parent)) return;
            break;
        }
        current = parent;
    }
    s_.workspace.beep();
}

void CompanionCommands::sendTermPath(const std::string& path) {
    s_.background.post([this, path] {
        struct stat st {};
        // stat can block, hence the background; a path holding a NUL byte is refused because
        // c_str() would cut it there and stat another path.
        bool exists = path.find('\0') == std::string::npos && stat(path.c_str(), &st) == 0;
        s_.main.post([this, path, exists] {
            if (exists)
                sendCompanionCommand("termpath " + path);
            else
                s_.workspace.beep();
        });
    });
}

void CompanionCommands::openLocalPort(std::int64_t port) {
    if (port < 0 || port > 65535) return; // no valid address
    s_.workspace.openURL("http://" + std::string(loopbackHost) + ":" + std::to_string(port) + "/");
}

void CompanionCommands::openPullRequest(const std::string& address) {
    if (address.starts_with(pullRequestPrefix) && isValidURL(address))
        s_.workspace.openURL(address);
    else
        s_.workspace.beep();
}

} // namespace ulmar
