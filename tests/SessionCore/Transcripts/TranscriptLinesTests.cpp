/*
 * Tests how single transcript lines are parsed and applied: TranscriptLines keeps valid JSON
 * objects with noise and prompt flags, and applyLine changes a Parsed state's title, prompt, plan
 * and tasks. Helpers build lines from JSON text, parse one element with a shared parser, and run
 * applyLine over a list of lines, optionally on a state from an earlier call so later lines change
 * what earlier ones set. The later tests cover the derived values built on that state: the step
 * list and current step, noise and human-prompt checks, the backward search for tool uses and
 * results, interruption, and the verdict that decides working, waiting or done from the lines'
 * order.
 */
#include "SessionCore/Transcripts/TranscriptLines.h"
#include "TranscriptSamples.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace ulmar;
using namespace ulmar::test;

namespace {

using Item = LiveSessions::Plan::Item;
using Kind = LiveSessions::Verdict::Kind;

// Lines given as JSON texts; every one must be an object.
TranscriptLines parse(std::initializer_list<std::string> texts) {
    // Each text must be accepted, so a case that fails to parse shows up at its own line.
    TranscriptLines lines;
    for (const auto& text : texts)
        EXPECT_TRUE(lines.add(text)) << text;
    return lines;
}

// One line's document, valid until the next call.
simdjson::dom::element element(const std::string& text) {
    // Static, so the returned element points into this parser's buffer and is overwritten by the
    // next parse.
    static simdjson::dom::parser parser;
    simdjson::dom::element line;
    EXPECT_EQ(parser.parse(text).get(line), simdjson::SUCCESS) << text;
    return line;
}

// Applies the lines in order to the given state, so a later line can replace or change what an
// earlier one set.
LiveSessions::Parsed applied(std::initializer_list<std::string> texts,
                             LiveSessions::Parsed parsed = {}) {
    for (const auto& text : texts)
        LiveSessions::applyLine(element(text), parsed);
    return parsed;
}

// Numbers the plan items "step 1", "step 2" and so on, so each text shows its position.
LiveSessions::Plan planOf(std::initializer_list<std::string> statuses) {
    LiveSessions::Plan plan;
    int n = 0;
    for (const auto& status : statuses)
        plan.items.push_back({"step " + std::to_string(++n), status});
    return plan;
}

// Collects the tasks in the map's iteration order, dropping their keys.
std::vector<LiveSessions::Task> taskList(const LiveSessions::Parsed& parsed) {
    std::vector<LiveSessions::Task> tasks;
    for (const auto& [number, task] : parsed.tasks)
        tasks.push_back(task);
    return tasks;
}

std::vector<std::string> statuses(const LiveSessions::Plan& plan) {
    std::vector<std::string> result;
    for (const auto& item : plan.items)
        result.push_back(item.status);
    return result;
}

} // namespace

// Only text that is one complete JSON object is kept: arrays, trailing text, cut-off objects,
// invalid UTF-8, empty text and nesting 5000 levels deep are all refused.
TEST(TranscriptLines, KeepsOnlyWholeJsonObjects) {
    TranscriptLines lines;
    EXPECT_TRUE(lines.add(R"({"type":"user"})"));
    EXPECT_FALSE(lines.add(R"([1,2])"));
    EXPECT_FALSE(lines.add(R"({"type":"user"} trailing)"));
    EXPECT_FALSE(lines.add(R"({"type":"user")"));
    // The 0xff byte makes the text invalid UTF-8.
    EXPECT_FALSE(lines.add("{\"type\":\"\xff\"}"));
    EXPECT_FALSE(lines.add(std::string(5000, '[') + std::string(5000, ']')));
    EXPECT_FALSE(lines.add(""));
    EXPECT_EQ(lines.lines().size(), 1u);
}

// A custom title or last prompt replaces the stored one only when it is a non-empty text on a
// non-sidechain line of the matching type; the text is stored untrimmed.
TEST(TranscriptLines, TitleAndPromptTakeTheLatestNonEmptyText) {
    struct Case {
        const char* name;
        std::initializer_list<std::string> lines;
        std::optional<std::string> title;
        std::optional<std::string> prompt;
    };
    const Case cases[] = {
        {"custom title", {R"({"type":"custom-title","customTitle":"Fix login"})"}, "Fix login", {}},
        {"later title replaces",
         {R"({"type":"custom-title","customTitle":"A"})",
          R"({"type":"custom-title","customTitle":"B"})"},
         "B",
         {}},
        {"empty title ignored",
         {R"({"type":"custom-title","customTitle":"A"})",
          R"({"type":"custom-title","customTitle":""})"},
         "A",
         {}},
        {"sidechain title ignored",
         {R"({"type":"custom-title","customTitle":"A"})",
          R"({"type":"custom-title","customTitle":"B","isSidechain":true})"},
         "A",
         {}},
        {"sidechain false still applies",
         {R"({"type":"custom-title","customTitle":"B","isSidechain":false})"},
         "B",
         {}},
        {"wrong type of title", {R"({"type":"custom-title","customTitle":5})"}, {}, {}},
        {"last prompt",
         {R"({"type":"last-prompt","lastPrompt":"  run the tests "})"},
         {},
         "  run the tests "},
        {"empty prompt ignored",
         {R"({"type":"last-prompt","lastPrompt":"one"})",
          R"({"type":"last-prompt","lastPrompt":""})"},
         {},
         "one"},
        {"type not text", {R"({"type":1,"customTitle":"A"})"}, {}, {}},
        {"other type", {R"({"type":"summary","customTitle":"A","lastPrompt":"B"})"}, {}, {}},
    };
    // Each case starts from an empty state, so a missing value means no line set it.
    for (const auto& c : cases) {
        auto parsed = applied(c.lines);
        EXPECT_EQ(parsed.title, c.title) << c.name;
        EXPECT_EQ(parsed.prompt, c.prompt) << c.name;
    }
}

// The update_plan input is applied in a fixed order: items replace the plan, done marks items
// completed, advance moves the running item on, and start moves it to a chosen item.
TEST(TranscriptLines, PlanToolChangesThePlanInOrder) {
    struct Case {
        const char* name;
        std::initializer_list<std::string> before;
        std::string input;
        std::vector<std::string> after;
    };
    // Item numbers are 1-based and out-of-range ones are ignored, as 5 is for a three-item plan; a
    // list with any non-integer is ignored whole.
    const Case cases[] = {
        {"done marks listed items",
         {"pending", "pending", "pending"},
         R"({"done":[2,5]})",
         {"pending", "completed", "pending"}},
        {"done ignores 0 and negatives",
         {"pending", "pending"},
         R"({"done":[0,-1]})",
         {"pending", "pending"}},
        {"done with a non-integer is no list of integers",
         {"pending", "pending"},
         R"({"done":[1,"2"]})",
         {"pending", "pending"}},
        {"done with a fraction is no list of integers",
         {"pending", "pending"},
         R"({"done":[1,1.5]})",
         {"pending", "pending"}},
        {"done and start take whole numbers written with a fraction",
         {"pending", "pending", "pending"},
         R"({"done":[1.0],"start":3.0})",
         {"completed", "pending", "in_progress"}},
        {"advance moves to the next pending",
         {"completed", "in_progress", "pending"},
         R"({"advance":true})",
         {"completed", "completed", "in_progress"}},
        {"advance wraps to the first pending",
         {"pending", "completed", "in_progress"},
         R"({"advance":true})",
         {"in_progress", "completed", "completed"}},
        {"advance without pending only completes",
         {"completed", "in_progress"},
         R"({"advance":true})",
         {"completed", "completed"}},
        {"advance without a running item starts the first pending",
         {"completed", "pending"},
         R"({"advance":true})",
         {"completed", "in_progress"}},
        {"advance false changes nothing",
         {"in_progress", "pending"},
         R"({"advance":false})",
         {"in_progress", "pending"}},
        {"start moves the running item",
         {"in_progress", "pending"},
         R"({"start":2})",
         {"pending", "in_progress"}},
        {"start 0 changes nothing",
         {"in_progress", "pending"},
         R"({"start":0})",
         {"in_progress", "pending"}},
        {"start past the end changes nothing",
         {"in_progress", "pending"},
         R"({"start":3})",
         {"in_progress", "pending"}},
        {"start as text changes nothing",
         {"in_progress", "pending"},
         R"({"start":"2"})",
         {"in_progress", "pending"}},
        {"items replace, then done marks",
         {"completed"},
         R"({"items":[{"content":"a"},{"content":"b","status":"in_progress"}],"done":[1]})",
         {"completed", "in_progress"}},
        {"empty items empty the plan", {"pending"}, R"({"items":[]})", {}},
        {"items with a non-object keep the plan",
         {"pending"},
         R"({"items":[{"content":"a"},3]})",
         {"pending"}},
        {"all four steps in one call",
         {"pending"},
         R"({"items":[{"content":"a"},{"content":"b"},{"content":"c"}],"done":[1],"advance":true,"start":3})",
         {"completed", "pending", "in_progress"}},
    };
    for (const auto& c : cases) {
        LiveSessions::Parsed parsed;
        parsed.plan = planOf(c.before);
        // Wraps the input in an update_plan tool call line so it goes through applyLine like any
        // transcript line.
        parsed = applied({toolLine("update_plan", c.input)}, parsed);
        EXPECT_EQ(statuses(parsed.plan), c.after) << c.name;
    }
}

// The plan tool is also found behind an "mcp__<server>__" prefix; a missing or non-text content
// gives an empty text and a missing status gives "pending".
TEST(TranscriptLines, PlanItemsTakeTextAndStatusWithDefaults) {
    auto parsed = applied({toolLine(
        "mcp__planner__update_plan",
        R"({"items":[{"content":"read","status":"completed"},{"status":"in_progress"},{"content":7}]})")});
    EXPECT_EQ(parsed.plan.items,
              (std::vector<Item>{{"read", "completed"}, {"", "in_progress"}, {"", "pending"}}));
}

TEST(TranscriptLines, TodoWriteReplacesThePlan) {
    auto parsed = applied({toolLine("TodoWrite", R"({"todos":[
        {"content":"Read code","status":"completed","activeForm":"Reading code"},
        {"content":"Write tests","status":"in_progress","activeForm":"Writing tests"},
        {"content":"Ship"},
        {"status":"in_progress","content":"Review"},
        {"status":"pending","activeForm":"Only active"}]})")});
    EXPECT_EQ(parsed.plan.items, (std::vector<Item>{{"Read code", "completed"},
                                                    {"Writing tests", "in_progress"},
                                                    {"Ship", "pending"},
                                                    {"Review", "in_progress"},
                                                    {"", "pending"}}));
    auto kept = applied({toolLine("TodoWrite", R"({"todos":"none"})")}, parsed);
    EXPECT_EQ(kept.plan, parsed.plan);
}

// TaskCreate numbers tasks 1, 2, 3 and so on; the subject is the text, else the description, and
// any "id" field is ignored.
TEST(TranscriptLines, TasksAreNumberedAndNeverReuseIdentifiers) {
    auto parsed = applied({
        toolLine("TaskCreate", R"({"subject":"Design","description":"ignored","id":"x"})"),
        toolLine("TaskCreate", R"({"description":"Build"})"),
        toolLine("TaskUpdate", R"({"taskId":2,"status":"in_progress"})"),
        toolLine("TaskUpdate", R"({"taskId":"1","status":"completed"})"),
    });
    EXPECT_EQ(taskList(parsed), (std::vector<LiveSessions::Task>{{"1", "Design", "completed"},
                                                                 {"2", "Build", "in_progress"}}));
    // Deleting removes task 2 for good: the next TaskCreate gets 3, updates to unknown ids, to
    // "01", with no status or with 1.5 change nothing.
    parsed = applied(
        {
            toolLine("TaskUpdate", R"({"taskId":2,"status":"deleted"})"),
            toolLine("TaskUpdate", R"({"taskId":9,"status":"completed"})"),
            toolLine("TaskUpdate", R"({"taskId":"01","status":"deleted"})"), // not task "1"
            toolLine("TaskUpdate", R"({"taskId":1})"),
            toolLine("TaskUpdate", R"({"taskId":1.5,"status":"pending"})"),
            toolLine("TaskCreate", R"({})"),
            // A whole number with a fraction part is that number, as for the shared coders.
            toolLine("TaskUpdate", R"({"taskId":3.0,"status":"in_progress"})"),
        },
        parsed);
    EXPECT_EQ(taskList(parsed), (std::vector<LiveSessions::Task>{{"1", "Design", "completed"},
                                                                 {"3", "", "in_progress"}}));
    // After three creations the next task number is 4, whatever was deleted.
    EXPECT_EQ(parsed.nextTask, 4);
}

TEST(TranscriptLines, ToolNamesMatchExactlyExceptThePlanTool) {
    auto parsed = applied({
        toolLine("mcp__x__TodoWrite", R"({"todos":[{"content":"a"}]})"),
        toolLine("myTaskCreate", R"({"subject":"a"})"),
        toolLine("TaskCreateX", R"({"subject":"a"})"),
    });
    EXPECT_TRUE(parsed.plan.items.empty());
    EXPECT_TRUE(parsed.tasks.empty());

    // A block is applied only with a text name and an object input.
    parsed = applied({R"({"type":"assistant","message":{"content":[
        {"type":"tool_use","name":"TaskCreate","input":"x"},
        {"type":"tool_use","input":{}},
        {"type":"text","name":"TaskCreate","input":{}},
        {"type":"tool_use","name":"TaskCreate","input":{"subject":"kept"}}]}})"});
    // Only the last block has the tool_use type, a text name and an object input, so only it
    // creates a task, and it becomes task 1.
    EXPECT_EQ(taskList(parsed), (std::vector<LiveSessions::Task>{{"1", "kept", "pending"}}));

    // Sidechain lines and user lines never apply tools.
    parsed = applied({
        R"({"type":"assistant","isSidechain":true,"message":{"content":[{"type":"tool_use","name":"TaskCreate","input":{}}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_use","name":"TaskCreate","input":{}}]}})",
    });
    // Neither the sidechain assistant line nor the user line creates a task.
    EXPECT_TRUE(parsed.tasks.empty());
}

// The plan's items are the step list when the plan is non-empty; otherwise the tasks are turned
// into steps with their text and status.
TEST(TranscriptLines, StepListFollowsThePlanElseTheTasks) {
    LiveSessions::Parsed parsed;
    parsed.tasks = {{1, {"1", "task", "pending"}}};
    EXPECT_EQ(parsed.steps(), (std::vector<Item>{{"task", "pending"}}));
    parsed.plan.items = {{"plan", "in_progress"}};
    EXPECT_EQ(parsed.steps(), (std::vector<Item>{{"plan", "in_progress"}}));
}

// The current step is the first in-progress item, else the first item not completed; it is
// returned as a 1-based number with that item's text.
TEST(TranscriptLines, CurrentStep) {
    struct Case {
        const char* name;
        std::initializer_list<std::string> statuses;
        std::optional<std::int64_t> step;
    };
    const Case cases[] = {
        {"in progress first", {"in_progress", "pending"}, 1},
        {"first not completed", {"completed", "pending", "pending"}, 2},
        {"in progress wins over earlier pending", {"pending", "in_progress"}, 2},
        {"unknown status counts as not completed", {"completed", "blocked"}, 2},
        {"all completed", {"completed", "completed"}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto items = planOf(c.statuses).items;
        auto current = LiveSessions::currentStep(items);
        EXPECT_EQ(current ? std::optional(current->first) : std::nullopt, c.step) << c.name;
        if (current) {
            // The number is 1-based, so the matching text is at index number minus 1.
            EXPECT_EQ(current->second, items[current->first - 1].text) << c.name;
        }
    }
}

// An empty plan does not count as all completed.
TEST(TranscriptLines, PlanCompletionAndEquality) {
    EXPECT_FALSE(LiveSessions::Plan{}.allCompleted());
    EXPECT_TRUE(planOf({"completed", "completed"}).allCompleted());
    EXPECT_FALSE(planOf({"completed", "pending"}).allCompleted());
    EXPECT_EQ(planOf({"pending"}), planOf({"pending"}));
    EXPECT_NE(planOf({"pending"}), planOf({"completed"}));
    EXPECT_NE(planOf({"pending"}), planOf({"pending", "pending"}));
}

// A meta line and a user prompt that starts with a command mark or local command output, after
// optional whitespace, are noise; command lines are noise and human prompts at once.
TEST(TranscriptLines, NoiseAndHumanPrompts) {
    struct Case {
        const char* name;
        std::string line;
        bool noise;
        bool human;
    };
    // A prompt is text content or a list of object blocks without a tool result; any non-object
    // block, missing content or a non-object message means no human prompt.
    const Case cases[] = {
        {"prompt", prompt("Fix the bug"), false, true},
        {"meta line", R"({"type":"user","isMeta":true,"message":{"content":"Caveat"}})", true,
         false},
        {"command line", prompt("  <command-name>/clear</command-name>"), true, true},
        {"local command output", prompt("\\n<local-command-stdout>ok</local-command-stdout>"), true,
         true},
        {"older command line",
         prompt("<command-message>clear</command-message>\\n<command-name>/clear</command-name>"),
         true, true},
        {"command mark inside", prompt("see <command-name>"), false, true},
        {"tool result", toolResult("t1"), false, false},
        {"blocks without tool result",
         R"({"type":"user","message":{"content":[{"type":"text","text":"hi"},{"type":"image"}]}})",
         false, true},
        {"blocks with a non-object",
         R"({"type":"user","message":{"content":[{"type":"text"},"x"]}})", false, false},
        {"no content", R"({"type":"user","message":{}})", false, false},
        {"message not an object", R"({"type":"user","message":"hi"})", false, false},
        {"assistant", assistantEnd("end_turn"), false, false},
        {"meta false", R"({"type":"user","isMeta":false,"message":{"content":"go"}})", false, true},
    };
    // Checks the static predicates on the element and the flags that TranscriptLines stored when
    // it parsed the same text.
    for (const auto& c : cases) {
        auto lines = parse({c.line});
        EXPECT_EQ(LiveSessions::isNoise(element(c.line)), c.noise) << c.name;
        EXPECT_EQ(LiveSessions::isHumanPrompt(element(c.line)), c.human) << c.name;
        EXPECT_EQ(lines.lines()[0].noise, c.noise) << c.name;
        EXPECT_EQ(lines.lines()[0].humanPrompt, c.human) << c.name;
    }
    // An empty list counts as all noise, and one real prompt among noise lines is enough to make
    // it not all noise.
    EXPECT_TRUE(LiveSessions::allNoise({}));
    EXPECT_TRUE(LiveSessions::allNoise(
        parse({prompt("<command-name>x"), R"({"type":"user","isMeta":true})"}).lines()));
    EXPECT_FALSE(LiveSessions::allNoise(parse({prompt("<command-name>x"), prompt("go")}).lines()));
}

// lastToolUse searches the lines from the end for a tool whose name is the given one or ends with
// "__" and that name.
TEST(TranscriptLines, LastToolUseSearchesBackwards) {
    auto lines = parse({
        toolLine("AskUserQuestion", R"({"n":1})", "a1"),
        R"({"type":"assistant","message":{"content":[
            {"type":"tool_use","id":"a2","name":"mcp__ui__AskUserQuestion","input":{"n":2}},
            {"type":"tool_use","id":"a3","name":"AskUserQuestion"},
            {"type":"tool_use","id":"x","name":"xAskUserQuestion","input":{}}]}})",
        toolResult("a3"),
    });
    auto use = LiveSessions::lastToolUse("AskUserQuestion", lines.lines());
    ASSERT_TRUE(use);
    EXPECT_EQ(use->position, 1u);
    EXPECT_EQ(use->id, "a3");
    // a3 has no input, so there is no question text.
    EXPECT_FALSE(use->question);
    EXPECT_TRUE(LiveSessions::hasToolResult("a3", 1, lines.lines()));
    EXPECT_FALSE(LiveSessions::hasToolResult("a3", 2, lines.lines()));
    EXPECT_FALSE(LiveSessions::hasToolResult("a1", 0, lines.lines()));
    EXPECT_FALSE(LiveSessions::lastToolUse("wrap_up", lines.lines()));
    // Every tool_use block is kept on its line, even those whose names match nothing.
    EXPECT_EQ(lines.lines()[1].uses.size(), 3u);
    EXPECT_TRUE(lines.lines()[2].uses.empty());
}

// A user line is interrupted when its text starts with "[Request interrupted by user", or a
// block's text does, or a block's content does when the block has no text.
TEST(TranscriptLines, Interruption) {
    struct Case {
        const char* name;
        std::string line;
        bool interrupted;
    };
    // A leading space means the mark is not at the start, and a block's text is checked instead of
    // its content whenever both are present.
    const Case cases[] = {
        {"text", prompt("[Request interrupted by user for tool use]"), true},
        {"block text",
         R"({"type":"user","message":{"content":[{"type":"text","text":"[Request interrupted by user]"}]}})",
         true},
        {"block content when no text",
         R"({"type":"user","message":{"content":[{"type":"tool_result","content":"[Request interrupted by user"}]}})",
         true},
        {"text wins over content",
         R"({"type":"user","message":{"content":[{"text":"ok","content":"[Request interrupted by user"}]}})",
         false},
        {"not at the start", prompt(" [Request interrupted by user]"), false},
        {"other", prompt("carry on"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveSessions::isInterrupted(element(c.line)), c.interrupted) << c.name;
}

// An open question after the last human prompt gives waiting with the first question's text;
// otherwise the last line decides, with an end-of-turn stop or an interruption giving done and
// anything else working.
TEST(TranscriptLines, Verdict) {
    struct Case {
        const char* name;
        std::initializer_list<std::string> lines;
        Kind kind;
        std::optional<std::string> text;
    };
    // The first question's text, "Which branch?", is the one shown when the verdict is waiting.
    const std::string ask =
        toolLine("AskUserQuestion",
                 R"({"questions":[{"question":"Which branch?"},{"question":"Other"}]})", "q1");
    // No lines give working; a question answered by its tool result or asked before the last
    // prompt does not count as waiting.
    const Case cases[] = {
        {"no lines", {}, Kind::working, {}},
        {"open question", {prompt("go"), ask}, Kind::waiting, "Which branch?"},
        {"open question wins over end of turn",
         {prompt("go"), ask, assistantEnd("end_turn")},
         Kind::waiting,
         "Which branch?"},
        {"answered question", {prompt("go"), ask, toolResult("q1")}, Kind::working, {}},
        {"question before the last prompt",
         {ask, prompt("never mind"), assistantEnd("end_turn")},
         Kind::done,
         {}},
        {"question with a prefixed name",
         {prompt("go"),
          toolLine("mcp__ui__AskUserQuestion", R"({"questions":[{"question":"Q"}]})", "q")},
         Kind::waiting,
         "Q"},
        {"question without questions",
         {prompt("go"), toolLine("AskUserQuestion", R"({})", "q")},
         Kind::waiting,
         {}},
        {"question list empty",
         {toolLine("AskUserQuestion", R"({"questions":[]})", "q")},
         Kind::waiting,
         {}},
        {"first question without text",
         {toolLine("AskUserQuestion", R"({"questions":[{"header":"x"},{"question":"Q"}]})", "q")},
         Kind::waiting,
         {}},
        {"interrupted", {prompt("go"), prompt("[Request interrupted by user]")}, Kind::done, {}},
        {"end turn", {prompt("go"), assistantEnd("end_turn")}, Kind::done, {}},
        {"max tokens", {prompt("go"), assistantEnd("max_tokens")}, Kind::done, {}},
        {"refusal", {assistantEnd("refusal")}, Kind::done, {}},
        {"stop sequence", {assistantEnd("stop_sequence")}, Kind::done, {}},
        {"tool use", {prompt("go"), assistantEnd("tool_use")}, Kind::working, {}},
        {"no stop reason",
         {prompt("go"), R"({"type":"assistant","message":{"content":[]}})"},
         Kind::working,
         {}},
        {"prompt last", {assistantEnd("end_turn"), prompt("next")}, Kind::working, {}},
        {"other line last", {assistantEnd("end_turn"), R"({"type":"system"})"}, Kind::working, {}},
        {"wrap up asks",
         {prompt("go"), toolLine("wrap_up", R"({"ask":"  Merge it?\n"})", "w"), toolResult("w"),
          assistantEnd("end_turn")},
         Kind::waiting,
         "  Merge it?\n"},
        {"wrap up with blank ask",
         {prompt("go"), toolLine("mcp__s__wrap_up", R"({"ask":" \n "})", "w"),
          assistantEnd("end_turn")},
         Kind::done,
         {}},
        {"wrap up before the prompt",
         {toolLine("wrap_up", R"({"ask":"Merge?"})", "w"), prompt("more"),
          assistantEnd("end_turn")},
         Kind::done,
         {}},
        {"wrap up while working",
         {prompt("go"), toolLine("wrap_up", R"({"ask":"Merge?"})", "w")},
         Kind::working,
         {}},
    };
    for (const auto& c : cases) {
        auto lines = parse(c.lines);
        // The verdict is compared with both its kind and its optional text, so an expected missing
        // text also checks that none was found.
        EXPECT_EQ(LiveSessions::verdict(lines.lines()), (LiveSessions::Verdict{c.kind, c.text}))
            << c.name;
    }
}
