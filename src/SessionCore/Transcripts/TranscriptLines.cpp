/*
 * Turns each transcript line into a small set of copied facts, and derives from those facts a
 * session's title, prompt, plan and tasks, and whether it is working, waiting or done. Readers in
 * the anonymous namespace pull typed fields out of simdjson elements and give nothing for a wrong
 * type. applyLine and applyTool fold assistant tool calls into a Parsed state. facts reduces a
 * line to LineFacts, which verdict later scans from the end. TranscriptLines::add parses a line
 * and calls facts at once, because the next parse replaces the parsed document and only the copied
 * strings outlive it.
 */
#include "SessionCore/Transcripts/TranscriptLines.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>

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

// An integer by the shared coders' rule: "3.0" is 3, "3.5" is none.
std::optional<std::int64_t> asInteger(const dom::element& value) {
    // get_int64 fails on a double and on an unsigned value above the int64 range; only the double
    // case gets a second try, so an integer literal of 2^63 gives none.
    std::int64_t number;
    if (value.get_int64().get(number) == simdjson::SUCCESS) return number;
    double real;
    if (value.is_double() && value.get_double().get(real) == simdjson::SUCCESS)
        return json::wholeNumber<std::int64_t>(real);
    return std::nullopt;
}

std::optional<std::int64_t> integerField(const dom::object& object, std::string_view key) {
    auto value = field(object, key);
    return value ? asInteger(*value) : std::nullopt;
}

// Only a JSON true counts; a missing key, false, the string "true" or the number 1 all give false.
bool isTrue(const dom::object& object, std::string_view key) {
    auto value = field(object, key);
    bool flag = false;
    return value && value->get_bool().get(flag) == simdjson::SUCCESS && flag;
}

// A list counts only when every entry has the wanted type, as a typed cast would.
std::optional<dom::array> listOf(const std::optional<dom::element>& value, dom::element_type type) {
    // An empty array passes, since no entry can fail the type check.
    dom::array list;
    if (!value || value->get_array().get(list) != simdjson::SUCCESS) return std::nullopt;
    for (dom::element entry : list)
        if (entry.type() != type) return std::nullopt;
    return list;
}

std::optional<std::vector<std::int64_t>> integerList(const std::optional<dom::element>& value) {
    // One entry that is not a whole number rejects the whole list: [1, 2.5] gives none, while [1,
    // 2.0] gives {1, 2}.
    dom::array list;
    if (!value || value->get_array().get(list) != simdjson::SUCCESS) return std::nullopt;
    std::vector<std::int64_t> numbers;
    for (dom::element entry : list) {
        auto number = asInteger(entry);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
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
    // A block without a text type compares as nullopt, which never equals a string.
    return textField(block, "type") == type;
}

bool startsWith(std::string_view text, std::string_view start) {
    // substr clamps to the text's length, so a text shorter than start compares unequal.
    return text.substr(0, start.size()) == start;
}

bool namesTool(std::string_view name, std::string_view tool) {
    // Matches the bare tool name, or one prefixed by a part ending in "__": for tool "wrap_up",
    // "mcp__x__wrap_up" ends in the tool and has "__" at 15 - 7 - 2 = 6, so it matches, while
    // "mywrap_up" does not.
    if (name == tool) return true;
    return name.size() > tool.size() + 1 && name.ends_with(tool) &&
           name.substr(name.size() - tool.size() - 2, 2) == "__";
}

// The steps run in a fixed order (items, done, advance, start), so a call carrying several keys
// lets start have the last word.
void applyPlanTool(const dom::object& input, LiveSessions::Plan& plan) {
    auto& items = plan.items;
    // Items are replaced only when "items" is a list of objects; any other value keeps the current
    // items.
    if (auto list = objectList(field(input, "items"))) {
        items.clear();
        for (dom::element entry : *list) {
            auto object = asObject(entry);
            // objectList has checked that every entry is an object, so asObject has a value here.
            items.push_back({std::string(textField(*object, "content").value_or("")),
                             std::string(textField(*object, "status").value_or("pending"))});
        }
    }
    if (auto done = integerList(field(input, "done"))) {
        // Numbers are 1-based and out-of-range ones are skipped: with three items, done [2, 9]
        // completes only the second.
        for (std::int64_t n : *done)
            if (n >= 1 && n <= static_cast<std::int64_t>(items.size()))
                items[n - 1].status = "completed";
    }
    if (isTrue(input, "advance")) {
        auto isStatus = [](std::string_view status) {
            return [status](const LiveSessions::Plan::Item& item) { return item.status == status; };
        };
        // Completes the first running item, then starts the next pending one after it, wrapping to
        // the first pending one from the top: [pending, in_progress, completed] finds nothing
        // after index 1 and becomes [in_progress, completed, completed].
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
        // Every running item goes back to pending first, so only the chosen one ends in progress.
        for (auto& item : items)
            if (item.status == "in_progress") item.status = "pending";
        items[*start - 1].status = "in_progress";
    }
}

} // namespace

bool LiveSessions::Plan::allCompleted() const {
    // An empty plan never counts as completed, though all_of alone would say true.
    return !items.empty() && std::all_of(items.begin(), items.end(),
                                         [](const Item& i) { return i.status == "completed"; });
}

std::vector<LiveSessions::Plan::Item> LiveSessions::Parsed::steps() const {
    // A non-empty plan wins over tasks; otherwise each task, in the map's iteration order, becomes
    // a step with its text and status.
    if (!plan.items.empty()) return plan.items;
    std::vector<Plan::Item> steps;
    steps.reserve(tasks.size());
    for (const auto& [number, task] : tasks)
        steps.push_back({task.text, task.status});
    return steps;
}

void LiveSessions::applyLine(const Line& line, Parsed& parsed) {
    auto object = asObject(line);
    // Sidechain lines and lines without a text type change nothing.
    if (!object || isTrue(*object, "isSidechain")) return;
    auto type = textField(*object, "type");
    if (!type) return;
    if (*type == "custom-title") {
        // An empty title or prompt leaves the previous one in place.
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
            // Only tool_use blocks with a text name and an object input are applied, in their
            // order within the message.
            if (hasType(*block, "tool_use") && name && input) applyTool(*name, *input, parsed);
        }
    }
}

void LiveSessions::applyTool(std::string_view name, const dom::object& input, Parsed& parsed) {
    // Any name ending in update_plan, prefixed or not, goes to the plan tool.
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
        // The task's key is nextTask and its id is that number written out; the hint at the end
        // fits keys that only grow, and emplace_hint leaves an existing key unchanged.
        parsed.tasks.emplace_hint(
            parsed.tasks.end(), parsed.nextTask,
            Task{std::to_string(parsed.nextTask), std::string(text.value_or("")), "pending"});
        ++parsed.nextTask;
    } else if (name == "TaskUpdate") {
        // The task whose id text is the given text, or the given number written out.
        std::string id;
        std::int64_t number = 0;
        if (auto text = textField(input, "taskId")) {
            id = std::string(*text);
            // A text id must be a whole decimal number with nothing after it: "7a" is dropped, and
            // "07" parses to 7 but then fails the id check below against "7".
            auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
            if (error != std::errc{} || end != id.data() + id.size()) return;
        } else if (auto given = integerField(input, "taskId")) {
            // A numeric id, including 7.0, becomes 7 and is written out as "7" for the same check.
            number = *given;
            id = std::to_string(number);
        } else {
            return;
        }
        auto task = parsed.tasks.find(number);
        if (task == parsed.tasks.end() || task->second.id != id) return;
        auto status = textField(input, "status");
        if (!status) return;
        // "deleted" removes the task; any other status text is stored as given.
        if (*status == "deleted")
            parsed.tasks.erase(task);
        else
            task->second.status = std::string(*status);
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
    // The step in progress wins, else the first one not completed, given as a 1-based position:
    // [completed, pending] gives 2 and the second text; an empty or all-completed list gives none.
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
    // Only user lines can be noise, and meta lines always are.
    if (!object || textField(*object, "type") != "user") return false;
    if (isTrue(*object, "isMeta")) return true;
    auto content = messageContent(line);
    std::string_view said;
    // Content given as a list of blocks is never noise; only string content is checked, after
    // trimming.
    if (!content || content->get_string().get(said) != simdjson::SUCCESS) return false;
    said = text::trimmed(said);
    // Older versions begin a slash command's line with its message instead of its name.
    return startsWith(said, "<command-name>") || startsWith(said, "<command-message>") ||
           startsWith(said, "<local-command-");
}

bool LiveSessions::allNoise(const Lines& lines) {
    // An empty list counts as all noise, since all_of holds on no elements.
    return std::all_of(lines.begin(), lines.end(), [](const LineFacts& l) { return l.noise; });
}

bool LiveSessions::isHumanPrompt(const Line& line) {
    auto object = asObject(line);
    if (!object || textField(*object, "type") != "user" || isTrue(*object, "isMeta")) return false;
    auto content = messageContent(line);
    if (!content) return false;
    // String content is a prompt. A list of objects is one unless it holds a tool_result block, so
    // an empty list counts as a prompt.
    if (content->is_string()) return true;
    auto blocks = objectList(content);
    if (!blocks) return false;
    for (dom::element block : *blocks)
        if (hasType(*asObject(block), "tool_result")) return false;
    return true;
}

std::vector<LiveSessions::Line> LiveSessions::toolUses(const Line& line) {
    std::vector<Line> uses;
    if (lineType(line) != "assistant") return uses;
    // The returned elements point into the parser's current document and stay usable only until
    // the parser parses again.
    auto blocks = objectList(messageContent(line));
    if (!blocks) return uses;
    for (dom::element block : *blocks)
        if (hasType(*asObject(block), "tool_use")) uses.push_back(block);
    return uses;
}

LiveSessions::LineFacts LiveSessions::facts(const Line& line) {
    LineFacts facts;
    auto object = asObject(line);
    // A line that is not an object keeps every default.
    if (!object) return facts;
    facts.type = std::string(textField(*object, "type").value_or(""));
    facts.sidechain = isTrue(*object, "isSidechain");
    facts.noise = isNoise(line);
    facts.humanPrompt = isHumanPrompt(line);
    facts.interrupted = isInterrupted(line);
    if (auto message = objectField(*object, "message"))
        if (auto reason = textField(*message, "stop_reason"))
            facts.stopReason = std::string(*reason);
    for (const dom::element& use : toolUses(line)) {
        auto block = asObject(use);
        LineFacts::Use fact{std::string(textField(*block, "name").value_or("")),
                            std::string(textField(*block, "id").value_or("")), std::nullopt,
                            std::nullopt};
        // Only the texts the verdict may show are kept, of the two tools that have them.
        if (auto input = objectField(*block, "input")) {
            if (namesTool(fact.name, "AskUserQuestion")) {
                auto questions = objectList(field(*input, "questions"));
                // Only the first question's text is kept.
                if (questions && questions->begin() != questions->end())
                    if (auto question = textField(*asObject(*questions->begin()), "question"))
                        fact.question = std::string(*question);
            }
            if (namesTool(fact.name, "wrap_up"))
                if (auto ask = textField(*input, "ask")) fact.ask = std::string(*ask);
        }
        facts.uses.push_back(std::move(fact));
    }
    // Results are gathered from the content blocks of any line, so verdict can match them by id to
    // earlier tool uses.
    if (auto blocks = objectList(messageContent(line)))
        for (dom::element entry : *blocks) {
            auto block = asObject(entry);
            if (!hasType(*block, "tool_result")) continue;
            if (auto id = textField(*block, "tool_use_id")) facts.results.emplace_back(*id);
        }
    return facts;
}

std::optional<LiveSessions::ToolUse> LiveSessions::lastToolUse(std::string_view name,
                                                               const Lines& lines) {
    // Scans lines from the last and, within a line, uses from the last, so the latest matching use
    // is returned together with its line position.
    for (std::size_t i = lines.size(); i-- > 0;) {
        const auto& uses = lines[i].uses;
        for (auto use = uses.rbegin(); use != uses.rend(); ++use)
            if (namesTool(use->name, name)) return ToolUse{i, use->id, use->question, use->ask};
    }
    return std::nullopt;
}

bool LiveSessions::hasToolResult(std::string_view id, std::size_t position, const Lines& lines) {
    // Only lines after the use's own line count as answering it.
    for (std::size_t i = position + 1; i < lines.size(); ++i)
        for (const auto& result : lines[i].results)
            if (result == id) return true;
    return false;
}

bool LiveSessions::isInterrupted(const Line& line) {
    constexpr std::string_view mark = "[Request interrupted by user";
    // The line's type is not checked here; verdict pairs this flag with the type kept in the
    // facts.
    auto content = messageContent(line);
    if (!content) return false;
    std::string_view said;
    // String content must begin with the mark. Otherwise a list of objects counts when any block's
    // text, or its content where it has no text, begins with it.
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
    // An empty transcript gives the default verdict.
    if (lines.empty()) return {};
    const LineFacts& last = lines.back();
    std::optional<std::size_t> prompt;
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].humanPrompt) {
            prompt = i;
            break;
        }
    }
    // With no human prompt at all, every tool use counts as coming after one.
    auto afterPrompt = [&](const ToolUse& use) { return !prompt || use.position > *prompt; };

    // The checks run in order. An unanswered question asked since the last prompt waits with its
    // text. An interrupted last user line is done. An assistant line with a final stop reason is
    // done, or waits on a nonblank wrap_up ask. Anything else, such as a last stop reason of
    // tool_use, is working.
    if (auto ask = lastToolUse("AskUserQuestion", lines);
        ask && afterPrompt(*ask) && !hasToolResult(ask->id, ask->position, lines))
        return {Verdict::Kind::waiting, ask->question};

    if (last.type == "user" && last.interrupted) return {Verdict::Kind::done, std::nullopt};

    if (last.type == "assistant") {
        static constexpr std::array<std::string_view, 4> endings = {"end_turn", "max_tokens",
                                                                    "refusal", "stop_sequence"};
        if (last.stopReason &&
            std::find(endings.begin(), endings.end(), *last.stopReason) != endings.end()) {
            auto wrapUp = lastToolUse("wrap_up", lines);
            if (wrapUp && afterPrompt(*wrapUp) && wrapUp->ask &&
                !text::trimmed(*wrapUp->ask).empty())
                return {Verdict::Kind::waiting, wrapUp->ask};
            return {Verdict::Kind::done, std::nullopt};
        }
    }
    return {Verdict::Kind::working, std::nullopt};
}

bool TranscriptLines::add(std::string_view line, bool padded) {
    dom::element root;
    // A padded line is read in place; otherwise the parser copies it into its own padded buffer.
    // Input that does not parse, or whose root is not an object, is refused and adds nothing.
    if (parser_.parse(line.data(), line.size(), !padded).get(root) != simdjson::SUCCESS ||
        !root.is_object())
        return false;
    // facts runs before the next parse replaces this document and keeps only copied strings.
    lines_.push_back(LiveSessions::facts(root));
    return true;
}

void TranscriptLines::removeLast() {
    // Does nothing when there are no lines.
    if (!lines_.empty()) lines_.pop_back();
}

} // namespace ulmar
