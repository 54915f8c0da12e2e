#include "SessionCore/Permissions/PermissionAsks.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Files.h"
#include "Platform/SecureRandom.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <map>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace ulmar::PermissionAsks {

namespace fs = std::filesystem;

namespace {

constexpr json::Coder requestCoder{json::DateForm::seconds1970, {}};

const std::string* textAt(const json::Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// A writer killed between writing its temporary file and renaming it in leaves the file behind;
// once older than any request could be, nobody will rename it.
void removeIfStale(const fs::path& temporary, Date now) {
    struct stat st {};
    if (lstat(temporary.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    Date modified{static_cast<double>(st.st_mtim.tv_sec) +
                  static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
    if (now - modified >= maxAge) unlink(temporary.c_str());
}

// The key of the tool's input whose text shows the call, for the tools that have one.
const char* toolTextKeyOf(std::string_view tool) {
    static constexpr std::pair<std::string_view, const char*> keys[] = {
        {"Bash", "command"},        {"Edit", "file_path"},  {"Write", "file_path"},
        {"MultiEdit", "file_path"}, {"Read", "file_path"},  {"NotebookEdit", "notebook_path"},
        {"WebFetch", "url"},        {"WebSearch", "query"},
    };
    for (const auto& [name, key] : keys)
        if (name == tool) return key;
    return nullptr;
}

// Reads a hook event as a stream of parse events. The first pass keeps the top-level texts,
// and of the last "tool_input" object its member count and the texts a display key or the
// description may need; the second builds that object as a document. Memory stays bounded
// whatever the input: nesting costs nothing beyond the writer's depth, and the document a
// budget of bytes.
class EventReader final : public json::Json::json_sax_t {
public:
    static constexpr std::array<std::string_view, 6> topKeys = {
        "hook_event_name", "session_id", "tool_name", "transcript_path", "cwd", "agent_type"};
    // The writer refuses values deeper than this below the document it writes.
    static constexpr std::size_t writerDepth = 512;

    // `keyOf` set: the first pass; else the second, building the input within `budget` bytes.
    explicit EventReader(const char* (*keyOf)(std::string_view), std::size_t budget = 0)
        : keyOf_(keyOf), budget_(budget) {}

    std::array<std::optional<std::string>, topKeys.size()> top;
    std::optional<std::string> description;
    std::size_t inputMembers = 0;
    json::Json input;
    bool tooDeep = false, tooLarge = false;

    // The text under the display key of this tool, when the input had one.
    std::optional<std::string>& keyText(std::string_view tool) {
        static std::optional<std::string> none;
        const char* key = keyOf_ ? keyOf_(tool) : nullptr;
        if (!key) return none;
        auto it = inputTexts_.find(key);
        return it != inputTexts_.end() ? it->second : none;
    }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& value) override {
        if (depth_ == 1) {
            if (auto slot = topSlot()) *slot = std::move(value);
            if (key_ == "tool_input") startInput(false);
            return true;
        }
        if (depth_ == 2 && inInput_ && keyOf_) {
            if (auto it = inputTexts_.find(inputKey_); it != inputTexts_.end()) it->second = value;
            if (inputKey_ == "description") description = std::move(value);
            return true;
        }
        return scalar(std::move(value));
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false; // not an object: no request, read no further
        return open(false);
    }
    bool key(string_t& key) override {
        if (depth_ == 1) {
            key_ = key;
        } else if (depth_ == 2 && inInput_) {
            inputKey_ = key;
            if (keyOf_) ++inputMembers;
        }
        if (building()) key_ = key;
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    std::optional<std::string>* topSlot() {
        for (std::size_t i = 0; i < topKeys.size(); ++i)
            if (key_ == topKeys[i]) return &top[i];
        return nullptr;
    }

    // A new "tool_input" replaces an earlier one, as in a document.
    void startInput(bool object) {
        inInput_ = object;
        inputMembers = 0;
        inputTexts_.clear();
        description.reset();
        input = json::Json::object();
        stack_.clear();
        spent_ = 0;
        tooDeep = tooLarge = false;
        if (!keyOf_) return;
        for (std::string_view tool : {"Bash", "Edit", "NotebookEdit", "WebFetch", "WebSearch"})
            inputTexts_.emplace(keyOf_(tool), std::nullopt);
    }

    bool building() const { return !keyOf_ && inInput_ && depth_ >= 2; }

    // Places a value in the document being built; false when it was not placed.
    json::Json* place(json::Json value, std::size_t cost) {
        if (depth_ - 1 > writerDepth) {
            tooDeep = true;
            return nullptr;
        }
        spent_ += cost + 64;
        if (spent_ > budget_) tooLarge = true;
        if (tooDeep || tooLarge || stack_.size() != depth_ - 2) return nullptr;
        json::Json& parent = stack_.empty() ? input : *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        spent_ += key_.size() + 64;
        json::Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    // Directly in the event or in the input (first pass), where texts are kept.
    bool keptHere() const { return depth_ == 1 || (depth_ == 2 && inInput_ && keyOf_); }

    // A value that is no text where texts are kept: an earlier text under its key is gone.
    void notText(bool object) {
        if (depth_ == 1) {
            if (auto slot = topSlot()) slot->reset();
            if (key_ == "tool_input") startInput(object);
            return;
        }
        if (auto it = inputTexts_.find(inputKey_); it != inputTexts_.end()) it->second.reset();
        if (inputKey_ == "description") description.reset();
    }

    template <class T> bool scalar(T&& value) {
        if (keptHere()) {
            notText(false);
        } else if (building() && !tooDeep && !tooLarge) {
            std::size_t cost = 0;
            if constexpr (std::is_same_v<std::decay_t<T>, std::string>) cost = value.size();
            place(json::Json(std::forward<T>(value)), cost);
        }
        return true;
    }

    bool open(bool object) {
        if (keptHere()) notText(object);
        // Nothing is made for what will not be kept: past the writer's depth or the budget.
        if (building() && depth_ - 1 > writerDepth) {
            tooDeep = true;
        } else if (building() && !tooDeep && !tooLarge && stack_.size() == depth_ - 2) {
            json::Json container = object ? json::Json::object() : json::Json::array();
            if (json::Json* placed = place(std::move(container), 48)) stack_.push_back(placed);
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (building() && stack_.size() == depth_ - 1) stack_.pop_back();
        if (depth_ == 1) inInput_ = false; // a member of the event ends: the input's, maybe
        return true;
    }

    const char* (*keyOf_)(std::string_view);
    std::size_t budget_;
    std::size_t depth_ = 0; ///< containers open around the next value
    std::string key_;       ///< the last key at the top level, or in the document being built
    std::string inputKey_;  ///< the last key directly in the input
    bool inInput_ = false;  ///< inside the last "tool_input" object
    std::map<std::string, std::optional<std::string>, std::less<>> inputTexts_;
    std::vector<json::Json*> stack_; ///< the open containers of the document being built
    std::size_t spent_ = 0;
};

} // namespace

fs::path folder() {
    return BrennStore::folder() / "permission-asks";
}

std::optional<std::int64_t> fileSize(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    return platform::fileSize(path);
}

std::string toolText(const std::string& tool, const json::Json& input) {
    if (const char* key = toolTextKeyOf(tool))
        if (const std::string* value = textAt(input, key); value && !value->empty()) return *value;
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
    // The event is read as a stream: only the few texts the request needs are kept, and the
    // tool's input is built as a document only when its JSON is to be shown, within a budget.
    EventReader reader(toolTextKeyOf);
    if (!json::Json::sax_parse(hookInput.begin(), hookInput.end(), &reader)) return std::nullopt;
    const auto& name = reader.top[0];
    const auto& session = reader.top[1];
    const auto& tool = reader.top[2];
    if (!name || *name != hookEvent || !session || session->empty() || !tool || tool->empty())
        return std::nullopt;

    PermissionAsk ask;
    ask.id = platform::newUUID();
    ask.session = *session;
    ask.tool = *tool;
    if (const auto& path = reader.top[3]) ask.transcript = *path;
    if (const auto& cwd = reader.top[4]) ask.folder = *cwd;
    if (const auto& agent = reader.top[5]) ask.agent = *agent;

    std::string text;
    if (reader.keyText(ask.tool) && !reader.keyText(ask.tool)->empty()) {
        text = std::move(*reader.keyText(ask.tool));
    } else if (reader.inputMembers > 0) {
        // A second pass builds the input's document to show it; one too deep or too large to
        // build within the budget shows the tool's name, as one that cannot be written does.
        EventReader builder(nullptr, hookInput.size() + (8u << 20));
        if (json::Json::sax_parse(hookInput.begin(), hookInput.end(), &builder) &&
            !builder.tooDeep && !builder.tooLarge)
            text = toolText(ask.tool, builder.input);
    }
    if (text.empty()) text = ask.tool;
    std::string_view kept = text::prefix(text, textLimit);
    ask.cut = kept.size() < text.size();
    ask.text = kept;

    if (ask.tool == "Bash" && reader.description) {
        std::string_view note = text::trimmed(*reader.description);
        if (!note.empty()) ask.note = std::string(text::prefix(note, noteLimit));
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
    BrennStore::createFolders(folder);
    auto bytes = encode(*ask);
    // 20000 characters can still make a file past the listing's limit, and the listing would
    // delete it unread: the text is cut further until the file fits.
    while (bytes && bytes->size() > static_cast<std::size_t>(fileSizeLimit) && !ask->text.empty()) {
        std::size_t over = bytes->size() - static_cast<std::size_t>(fileSizeLimit);
        std::size_t within = ask->text.size() > over ? ask->text.size() - over : 0;
        while (within > 0 && (static_cast<unsigned char>(ask->text[within]) & 0xC0) == 0x80)
            --within; // not inside a character's bytes: they would count as characters each
        // Every byte of text takes at least one byte in the file. The last character counted
        // in the byte prefix may be cut, so it goes too.
        std::size_t count = text::characterCount(std::string_view(ask->text).substr(0, within));
        ask->text = std::string(text::prefix(ask->text, count > 0 ? count - 1 : 0));
        ask->cut = true;
        bytes = encode(*ask);
    }
    if (!bytes || bytes->size() > static_cast<std::size_t>(fileSizeLimit)) return std::nullopt;
    // Written aside and renamed in, so a listing never judges (and deletes) half a file.
    if (!platform::writeFileAtomically(
            folder / (ask->id + ".json"), *bytes,
            {.mode = 0600, .replace = false, .keepMode = true, .created = whileFilling}))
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
        if (name.ends_with(".json"))
            names.push_back(std::move(name));
        else if (name.starts_with(".") && name.ends_with(".tmp"))
            removeIfStale(folder / name, now);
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

ULMAR_CODING_INSTANCE(ulmar::PermissionAsk)
