#include "SessionCore/Permissions/PermissionAsks.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Files.h"
#include "Platform/SecureRandom.h"
#include "Platform/Text.h"

#include <algorithm>
#include <unistd.h>

namespace ulmar::PermissionAsks {

namespace fs = std::filesystem;

namespace {

constexpr json::Coder requestCoder{json::DateForm::seconds1970, {}};

const std::string* textAt(const json::Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

} // namespace

fs::path folder() {
    return BrennStore::folder() / "permission-asks";
}

std::optional<std::int64_t> fileSize(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    return platform::fileSize(path);
}

std::string toolText(const std::string& tool, const json::Json& input) {
    static constexpr std::pair<std::string_view, const char*> keys[] = {
        {"Bash", "command"},        {"Edit", "file_path"},  {"Write", "file_path"},
        {"MultiEdit", "file_path"}, {"Read", "file_path"},  {"NotebookEdit", "notebook_path"},
        {"WebFetch", "url"},        {"WebSearch", "query"},
    };
    for (const auto& [name, key] : keys) {
        if (name != tool) continue;
        if (const std::string* value = textAt(input, key); value && !value->empty()) return *value;
        break;
    }
    if (input.is_object() && !input.empty()) {
        try {
            return json::write(input, {.pretty = true, .escapeSlash = false});
        } catch (const json::CodingError&) {
            // falls through to the tool's name
        }
    }
    return tool;
}

std::optional<PermissionAsk> parse(std::string_view hookInput, Date now, const SizeFunction& size) {
    auto event = json::parse(hookInput);
    if (!event || !event->is_object()) return std::nullopt;
    const std::string* name = textAt(*event, "hook_event_name");
    const std::string* session = textAt(*event, "session_id");
    const std::string* tool = textAt(*event, "tool_name");
    if (!name || *name != hookEvent || !session || session->empty() || !tool || tool->empty())
        return std::nullopt;

    static const json::Json emptyObject = json::Json::object();
    auto inputIt = event->find("tool_input");
    const json::Json& input =
        inputIt != event->end() && inputIt->is_object() ? *inputIt : emptyObject;

    PermissionAsk ask;
    ask.id = platform::newUUID();
    ask.session = *session;
    ask.tool = *tool;
    if (const std::string* path = textAt(*event, "transcript_path")) ask.transcript = *path;
    if (const std::string* cwd = textAt(*event, "cwd")) ask.folder = *cwd;
    if (const std::string* agent = textAt(*event, "agent_type")) ask.agent = *agent;

    std::string text = toolText(ask.tool, input);
    std::string_view kept = text::prefix(text, textLimit);
    ask.cut = kept.size() < text.size();
    ask.text = kept;

    if (ask.tool == "Bash") {
        if (const std::string* description = textAt(input, "description")) {
            std::string_view note = text::trimmed(*description);
            if (!note.empty()) ask.note = std::string(text::prefix(note, noteLimit));
        }
    }
    ask.offset = ask.transcript.empty() ? 0 : size(ask.transcript).value_or(0);
    ask.at = now;
    return ask;
}

std::optional<std::string> encode(const PermissionAsk& ask) {
    return requestCoder.encode(ask);
}

std::optional<PermissionAsk> decode(std::string_view bytes) {
    return requestCoder.decode<PermissionAsk>(bytes);
}

std::optional<PermissionAsk> write(std::string_view hookInput, Date now, const fs::path& folder,
                                   const SizeFunction& size) {
    auto ask = parse(hookInput, now, size);
    if (!ask) return std::nullopt;
    platform::createFolders(folder, 0700);
    auto bytes = encode(*ask);
    if (!bytes) return std::nullopt;
    // Written aside and renamed in, so a listing never judges (and deletes) half a file.
    if (!platform::writeFileAtomically(folder / (ask->id + ".json"), *bytes,
                                       {.mode = 0600, .replace = false}))
        return std::nullopt;
    return ask;
}

bool isPending(const PermissionAsk& ask, Date now, const SizeFunction& size) {
    if (now - ask.at >= maxAge) return false;
    auto current = size(ask.transcript);
    return current && ask.offset >= *current;
}

std::vector<PermissionAsk> pending(Date now, const fs::path& folder, const SizeFunction& size) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return {};
    std::vector<std::string> names;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) break;
        std::string name = entries->path().filename().string();
        if (name.ends_with(".json")) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    if (names.size() > scanLimit) names.resize(scanLimit);

    std::vector<PermissionAsk> waiting;
    for (const auto& name : names) {
        fs::path file = folder / name;
        std::optional<PermissionAsk> ask;
        auto bytes = fileSize(file.string()).value_or(0) > fileSizeLimit
                         ? std::nullopt
                         : platform::readFile(file, static_cast<std::size_t>(fileSizeLimit));
        if (bytes) ask = decode(*bytes);
        if (ask && isPending(*ask, now, size)) {
            waiting.push_back(std::move(*ask));
        } else {
            unlink(file.c_str());
        }
    }
    std::sort(waiting.begin(), waiting.end(), [](const PermissionAsk& a, const PermissionAsk& b) {
        return a.at != b.at ? a.at < b.at : a.id < b.id;
    });
    return waiting;
}

} // namespace ulmar::PermissionAsks
