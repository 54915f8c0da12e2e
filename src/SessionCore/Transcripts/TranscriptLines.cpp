#include "SessionCore/Transcripts/TranscriptLines.h"

#include "Platform/Text.h"

#include <algorithm>
#include <array>

namespace ulmar {

namespace dom = simdjson::dom;

namespace {

// A value of the wrong JSON type counts as absent: every reader below gives nothing then.

std::optional<dom::object> asObject(const dom::element& value) {
    dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
    return object;
}

std::optional<dom::element> field(const dom::object& object, std::string_view key) {
    dom::element value;
    if (object.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
    return value;
}

std::optional<std::string_view> textField(const dom::object& object, std::string_view key) {
    auto value = field(object, key);
    std::string_view text;
    if (!value || value->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return text;
}

std::optional<dom::object> objectField(const dom::object& object, std::string_view key) {
    auto value = field(object, key);
    return value ? asObject(*value) : std::nullopt;
}

std::optional<std::int64_t> integerField(const dom::object& object, std::string_view key) {
    auto value = field(object, key);
    std::int64_t number;
    if (!value || value->get_int64().get(number) != simdjson::SUCCESS) return std::nullopt;
    return number;
}

bool isTrue(const dom::object& object, std::string_view key) {
    auto value = field(object, key);
    bool flag = false;
    return value && value->get_bool().get(flag) == simdjson::SUCCESS && flag;
}

// A list counts only when every entry has the wanted type, as a typed cast would.
std::optional<dom::array> listOf(const std::optional<dom::element>& value, dom::element_type type) {
    dom::array list;
    if (!value || value->get_array().get(list) != simdjson::SUCCESS) return std::nullopt;
    for (dom::element entry : list)
        if (entry.type() != type) return std::nullopt;
    return list;
}

std::optional<dom::array> objectList(const std::optional<dom::element>& value) {
    return listOf(value, dom::element_type::OBJECT);
}

// The message's `content` of a line, when the line and its message are objects.
std::optional<dom::element> messageContent(const dom::element& line) {
    auto object = asObject(line);
    auto message = object ? objectField(*object, "message") : std::nullopt;
    return message ? field(*message, "content") : std::nullopt;
}

std::optional<std::string_view> lineType(const dom::element& line) {
    auto object = asObject(line);
    return object ? textField(*object, "type") : std::nullopt;
}

bool hasType(const dom::object& block, std::string_view type) {
    return textField(block, "type") == type;
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool namesTool(std::string_view name, std::string_view tool) {
    if (name == tool) return true;
    return name.size() > tool.size() + 1 && name.ends_with(tool) &&
           name.substr(name.size() - tool.size() - 2, 2) == "__";
}

void applyPlanTool(const dom::object& input, LiveSessions::Plan& plan) {
    auto& items = plan.items;
    if (auto list = objectList(field(input, "items"))) {
        items.clear();
        for (dom::element entry : *list) {
            auto object = asObject(entry);
            items.push_back({std::string(textField(*object, "content").value_or("")),
                             std::string(textField(*object, "status").value_or("pending"))});
        }
    }
    if (auto done = listOf(field(input, "done"), dom::element_type::INT64)) {
        for (dom::element entry : *done) {
            std::int64_t n = entry.get_int64().value_unsafe();
            if (n >= 1 && n <= static_cast<std::int64_t>(items.size()))
                items[n - 1].status = "completed";
        }
    }
    if (isTrue(input, "advance")) {
        auto isStatus = [](std::string_view status) {
            return [status](const LiveSessions::Plan::Item& item) { return item.status == status; };
        };
        auto from = items.begin();
        auto running = std::find_if(items.begin(), items.end(), isStatus("in_progress"));
        if (running != items.end()) {
            running->status = "completed";
            from = running + 1;
        }
        auto next = std::find_if(from, items.end(), isStatus("pending"));
        if (next == items.end())
            next = std::find_if(items.begin(), items.end(), isStatus("pending"));
        if (next != items.end()) next->status = "in_progress";
    }
    if (auto start = integerField(input, "start");
        start && *start >= 1 && *start <= static_cast<std::int64_t>(items.size())) {
        for (auto& item : items)
            if (item.status == "in_progress") item.status = "pending";
        items[*start - 1].status = "in_progress";
    }
}

} // namespace

bool LiveSessions::Plan::allCompleted() const {
    return !items.empty() && std::all_of(items.begin(), items.end(),
                                         [](const Item& i) { return i.status == "completed"; });
}

std::vector<LiveSessions::Plan::Item> LiveSessions::Parsed::steps() const {
    if (!plan.items.empty()) return plan.items;
    std::vector<Plan::Item> steps;
    steps.reserve(tasks.size());
    for (const auto& task : tasks)
        steps.push_back({task.text, task.status});
    return steps;
}

void LiveSessions::applyLine(const Line& line, Parsed& parsed) {
    auto object = asObject(line);
    if (!object || isTrue(*object, "isSidechain")) return;
    auto type = textField(*object, "type");
    if (!type) return;
    if (*type == "custom-title") {
        if (auto title = textField(*object, "customTitle"); title && !title->empty())
            parsed.title = std::string(*title);
    } else if (*type == "last-prompt") {
        if (auto prompt = textField(*object, "lastPrompt"); prompt && !prompt->empty())
            parsed.prompt = std::string(*prompt);
    } else if (*type == "assistant") {
        auto blocks = objectList(messageContent(line));
        if (!blocks) return;
        for (dom::element entry : *blocks) {
            auto block = asObject(entry);
            auto name = textField(*block, "name");
            auto input = objectField(*block, "input");
            if (hasType(*block, "tool_use") && name && input) applyTool(*name, *input, parsed);
        }
    }
}

void LiveSessions::applyTool(std::string_view name, const dom::object& input, Parsed& parsed) {
    if (name.ends_with("update_plan")) {
        applyPlanTool(input, parsed.plan);
    } else if (name == "TodoWrite") {
        auto todos = objectList(field(input, "todos"));
        if (!todos) return;
        parsed.plan.items.clear();
        for (dom::element entry : *todos)
            parsed.plan.items.push_back(todoItem(*asObject(entry)));
    } else if (name == "TaskCreate") {
        auto text = textField(input, "subject");
        if (!text) text = textField(input, "description");
        parsed.tasks.push_back(
            {std::to_string(parsed.nextTask), std::string(text.value_or("")), "pending"});
        ++parsed.nextTask;
    } else if (name == "TaskUpdate") {
        std::optional<std::string> id;
        if (auto text = textField(input, "taskId"))
            id = std::string(*text);
        else if (auto number = integerField(input, "taskId"))
            id = std::to_string(*number);
        if (!id) return;
        auto task = std::find_if(parsed.tasks.begin(), parsed.tasks.end(),
                                 [&](const Task& t) { return t.id == *id; });
        if (task == parsed.tasks.end()) return;
        auto status = textField(input, "status");
        if (!status) return;
        if (*status == "deleted")
            parsed.tasks.erase(task);
        else
            task->status = std::string(*status);
    }
}

LiveSessions::Plan::Item LiveSessions::todoItem(const dom::object& entry) {
    std::string status(textField(entry, "status").value_or("pending"));
    std::optional<std::string_view> text;
    if (status == "in_progress") text = textField(entry, "activeForm");
    if (!text) text = textField(entry, "content");
    return {std::string(text.value_or("")), std::move(status)};
}

std::optional<std::pair<std::int64_t, std::string>>
LiveSessions::currentStep(const std::vector<Plan::Item>& steps) {
    auto current = std::find_if(steps.begin(), steps.end(),
                                [](const Plan::Item& s) { return s.status == "in_progress"; });
    if (current == steps.end())
        current = std::find_if(steps.begin(), steps.end(),
                               [](const Plan::Item& s) { return s.status != "completed"; });
    if (current == steps.end()) return std::nullopt;
    return std::pair{static_cast<std::int64_t>(current - steps.begin()) + 1, current->text};
}

bool LiveSessions::isNoise(const Line& line) {
    auto object = asObject(line);
    if (!object || textField(*object, "type") != "user") return false;
    if (isTrue(*object, "isMeta")) return true;
    auto content = messageContent(line);
    std::string_view said;
    if (!content || content->get_string().get(said) != simdjson::SUCCESS) return false;
    said = text::trimmed(said);
    return startsWith(said, "<command-name>") || startsWith(said, "<local-command-");
}

bool LiveSessions::allNoise(const Lines& lines) {
    return std::all_of(lines.begin(), lines.end(), [](const Line& l) { return isNoise(l); });
}

bool LiveSessions::isHumanPrompt(const Line& line) {
    auto object = asObject(line);
    if (!object || textField(*object, "type") != "user" || isTrue(*object, "isMeta")) return false;
    auto content = messageContent(line);
    if (!content) return false;
    if (content->is_string()) return true;
    auto blocks = objectList(content);
    if (!blocks) return false;
    for (dom::element block : *blocks)
        if (hasType(*asObject(block), "tool_result")) return false;
    return true;
}

LiveSessions::Lines LiveSessions::toolUses(const Line& line) {
    Lines uses;
    if (lineType(line) != "assistant") return uses;
    auto blocks = objectList(messageContent(line));
    if (!blocks) return uses;
    for (dom::element block : *blocks)
        if (hasType(*asObject(block), "tool_use")) uses.push_back(block);
    return uses;
}

std::optional<LiveSessions::ToolUse> LiveSessions::lastToolUse(std::string_view name,
                                                               const Lines& lines) {
    for (std::size_t i = lines.size(); i-- > 0;) {
        auto uses = toolUses(lines[i]);
        for (auto use = uses.rbegin(); use != uses.rend(); ++use) {
            auto block = asObject(*use);
            auto blockName = textField(*block, "name");
            if (!blockName || !namesTool(*blockName, name)) continue;
            return ToolUse{i, std::string(textField(*block, "id").value_or("")),
                           objectField(*block, "input")};
        }
    }
    return std::nullopt;
}

bool LiveSessions::hasToolResult(std::string_view id, std::size_t position, const Lines& lines) {
    for (std::size_t i = position + 1; i < lines.size(); ++i) {
        auto blocks = objectList(messageContent(lines[i]));
        if (!blocks) continue;
        for (dom::element entry : *blocks) {
            auto block = asObject(entry);
            if (hasType(*block, "tool_result") && textField(*block, "tool_use_id") == id)
                return true;
        }
    }
    return false;
}

bool LiveSessions::isInterrupted(const Line& line) {
    constexpr std::string_view mark = "[Request interrupted by user";
    auto content = messageContent(line);
    if (!content) return false;
    std::string_view said;
    if (content->get_string().get(said) == simdjson::SUCCESS) return startsWith(said, mark);
    auto blocks = objectList(content);
    if (!blocks) return false;
    for (dom::element entry : *blocks) {
        auto block = asObject(entry);
        auto text = textField(*block, "text");
        if (!text) text = textField(*block, "content");
        if (text && startsWith(*text, mark)) return true;
    }
    return false;
}

LiveSessions::Verdict LiveSessions::verdict(const Lines& lines) {
    if (lines.empty()) return {};
    const Line& last = lines.back();
    std::optional<std::size_t> prompt;
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (isHumanPrompt(lines[i])) {
            prompt = i;
            break;
        }
    }
    auto afterPrompt = [&](const ToolUse& use) { return !prompt || use.position > *prompt; };

    if (auto ask = lastToolUse("AskUserQuestion", lines);
        ask && afterPrompt(*ask) && !hasToolResult(ask->id, ask->position, lines)) {
        Verdict waiting{Verdict::Kind::waiting, std::nullopt};
        auto questions = ask->input ? objectList(field(*ask->input, "questions")) : std::nullopt;
        if (questions && questions->begin() != questions->end()) {
            if (auto question = textField(*asObject(*questions->begin()), "question"))
                waiting.text = std::string(*question);
        }
        return waiting;
    }

    auto type = lineType(last);
    if (type == "user" && isInterrupted(last)) return {Verdict::Kind::done, std::nullopt};

    if (type == "assistant") {
        static constexpr std::array<std::string_view, 4> endings = {"end_turn", "max_tokens",
                                                                    "refusal", "stop_sequence"};
        auto message = objectField(*asObject(last), "message");
        auto reason = message ? textField(*message, "stop_reason") : std::nullopt;
        if (reason && std::find(endings.begin(), endings.end(), *reason) != endings.end()) {
            auto wrapUp = lastToolUse("wrap_up", lines);
            auto ask = wrapUp && afterPrompt(*wrapUp) && wrapUp->input
                           ? textField(*wrapUp->input, "ask")
                           : std::nullopt;
            if (ask && !text::trimmed(*ask).empty())
                return {Verdict::Kind::waiting, std::string(*ask)};
            return {Verdict::Kind::done, std::nullopt};
        }
    }
    return {Verdict::Kind::working, std::nullopt};
}

bool TranscriptLines::add(std::string_view line, bool padded) {
    auto document = std::make_unique<dom::document>();
    dom::element root;
    if (parser_.parse_into_document(*document, line.data(), line.size(), !padded).get(root) !=
            simdjson::SUCCESS ||
        !root.is_object())
        return false;
    documents_.push_back(std::move(document));
    lines_.push_back(root);
    return true;
}

void TranscriptLines::removeLast() {
    if (lines_.empty()) return;
    lines_.pop_back();
    documents_.pop_back();
}

} // namespace ulmar
