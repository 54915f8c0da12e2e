/*
 * Tests how transcripts under a projects folder become live progress items, using a manual clock
 * and file modification times to place each transcript in or out of the time windows. Each fixture
 * test writes transcript files, backdates them with setAge, then calls scan or scanItems on one
 * LiveSessions reader whose per-file parsed state (offset, title, tasks) carries over between
 * scans. Later groups call the static readNewLines and readTail directly with small or default
 * limits to check incremental reads and tail windows. The last group feeds hand-built transcript
 * items and herdr terminals to merge and progress to check how blocked terminals mark transcripts
 * or become items of their own.
 */
#include "SessionCore/Transcripts/LiveSessions.h"
#include "SessionCore/Transcripts/TranscriptLines.h"
#include "Support/TempFolder.h"
#include "TranscriptSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace ulmar;
using namespace ulmar::test;
namespace fs = std::filesystem;

namespace {

using State = LiveProgress::State;

// Joins the given lines into one text, each followed by a newline, so every line counts as
// finished for the incremental read.
std::string jsonl(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// An AskUserQuestion tool call after a prompt, with no result after it, gives the waiting verdict
// with the question text "Which branch?".
const std::string waitingLines =
    jsonl({prompt("go"),
           toolLine("AskUserQuestion", R"({"questions":[{"question":"Which branch?"}]})", "q")});
// An assistant turn stopped for a tool call keeps the session working.
const std::string workingLines = jsonl({prompt("go"), assistantEnd("tool_use")});
// An end_turn stop after the prompt gives the done verdict.
const std::string doneLines = jsonl({prompt("go"), assistantEnd("end_turn")});

// Each test gets a fresh temporary folder and clock; `reader` looks at the folder's "projects"
// subfolder and keeps its parsed state for the whole test.
class LiveSessionsTest : public ::testing::Test {
protected:
    // A transcript of `project` written `age` seconds before the clock's time.
    fs::path write(const std::string& project, const std::string& session,
                   const std::string& content, double age = 10) {
        // The path is projects/<project>/<session>.jsonl, the one layout the scan lists.
        auto file = folder.write("projects/" + project + "/" + session + ".jsonl", content);
        setAge(file, age);
        return file;
    }
    // Opens in append mode so earlier bytes stay as they are and the reader's saved offset still
    // points at the end of what it has read.
    void append(const fs::path& file, const std::string& content, double age = 10) {
        std::ofstream(file, std::ios::binary | std::ios::app) << content;
        setAge(file, age);
    }
    // Sets both access and modification time to `age` seconds before the manual clock, since the
    // scan's windows are measured from the file's modification time.
    void setAge(const fs::path& file, double age) {
        double when = (clock.now() - age).secondsSince1970;
        timespec times[2];
        // Splits a fractional time into whole seconds and nanoseconds; for 42.5 seconds of age the
        // nanosecond part carries the half second.
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::floor(when));
        times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((when - std::floor(when)) * 1e9);
        // Flags 0 make utimensat follow symlinks, so the target file gets the time.
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    // Runs one scan and returns its single item, or nothing when the scan gives none; more than
    // one item fails the test.
    std::optional<LiveProgress::Item> only() {
        auto items = reader.scanItems();
        EXPECT_LE(items.size(), 1u);
        if (items.empty()) return std::nullopt;
        return items.front();
    }

    TempFolder folder;
    ManualClock clock;
    LiveSessions reader{folder / "projects", clock};
};

} // namespace

// A file aged 1799 seconds is inside the half hour and one aged 1800 is not, so the window
// excludes its upper end.
TEST_F(LiveSessionsTest, ListsTranscriptsWrittenInTheLastHalfHour) {
    auto recent = write("-p", "recent", waitingLines, 1799);
    auto old = write("-p", "old", waitingLines, 1800);
    auto found = reader.scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, "-p");
    EXPECT_EQ(found[0].second.id, "recent");
    EXPECT_TRUE(reader.parsed(recent));
    // Only files inside the window get parsed state kept for them.
    EXPECT_FALSE(reader.parsed(old));

    // One second later the recent file is 1800 seconds old, so it leaves the scan and its parsed
    // state is dropped.
    clock.advance(1);
    EXPECT_TRUE(reader.scan().empty());
    EXPECT_FALSE(reader.parsed(recent)); // dropped once out of the window
}

// Each verdict has its own age limit: done items show up to 900 seconds, working items up to 1199,
// and waiting items as long as the 1800-second scan window lets them in.
TEST_F(LiveSessionsTest, TimeWindowsOfEachVerdict) {
    struct Case {
        const char* name;
        const std::string& lines;
        double age;
        std::optional<State> state;
    };
    const Case cases[] = {
        {"done at 900 shows", doneLines, 900, State::done},
        {"done at 901 is gone", doneLines, 901, std::nullopt},
        {"working at 1199 shows", workingLines, 1199, State::working},
        {"working at 1200 is gone", workingLines, 1200, std::nullopt},
        {"waiting at 1700 shows", waitingLines, 1700, State::waiting},
        {"waiting at 1800 is out of the scan", waitingLines, 1800, std::nullopt},
    };
    for (const auto& c : cases) {
        TempFolder root;
        // A fresh folder and reader per case keep parsed state from one case out of the next; the
        // fixture's clock is shared but never advanced here.
        LiveSessions reader(root.path(), clock);
        auto file = root.write("-p/s.jsonl", c.lines);
        setAge(file, c.age);
        auto items = reader.scanItems();
        EXPECT_EQ(items.empty() ? std::nullopt : std::optional(items[0].state), c.state) << c.name;
    }
}

// The project is the folder name, the session id is the file name without ".jsonl", and `since` is
// the file's modification time.
TEST_F(LiveSessionsTest, ItemCarriesSessionFileAndVerdict) {
    auto file = write("-Users-dev-app", "0b6e-41", waitingLines, 42.5);
    auto found = reader.scan();
    ASSERT_EQ(found.size(), 1u);
    const auto& item = found[0].second;
    EXPECT_EQ(found[0].first, "-Users-dev-app");
    EXPECT_EQ(item.id, "0b6e-41");
    EXPECT_EQ(item.state, State::waiting);
    EXPECT_EQ(item.text, "Which branch?");
    EXPECT_EQ(item.title, "Claude Code");
    EXPECT_EQ(item.kind, "claude");
    // The file was backdated by 42.5 seconds, so `since` must match the clock minus 42.5 to within
    // a microsecond.
    EXPECT_NEAR(item.since.secondsSince1970, (clock.now() - 42.5).secondsSince1970, 1e-6);
    // With neither a plan nor tasks in the transcript there is no step counter.
    EXPECT_FALSE(item.step);
    EXPECT_FALSE(item.steps);
}

// Each case holds only lines that are blank, of another type, meta, local commands with their
// output, sidechain lines or broken JSON, and none of them yields an item.
TEST_F(LiveSessionsTest, NoItemForEmptyOrNoiseOnlyTails) {
    const std::string cases[] = {
        "",
        "\n\n",
        jsonl({R"({"type":"summary","summary":"x"})", customTitle("T")}),
        jsonl({R"({"type":"user","isMeta":true,"message":{"content":"Caveat"}})",
               prompt("<command-name>/clear</command-name>"),
               prompt("<local-command-stdout></local-command-stdout>")}),
        jsonl({R"({"type":"user","isSidechain":true,"message":{"content":"side"}})",
               R"({"type":"assistant","isSidechain":true,"message":{"stop_reason":"end_turn"}})"}),
        jsonl(
            {prompt(
                 "<command-message>clear</command-message>\\n<command-name>/clear</command-name>"),
             prompt("<local-command-stdout></local-command-stdout>")}),
        "not json at all\n{\"type\":\"user\" broken\n",
    };
    for (const auto& content : cases) {
        TempFolder root;
        LiveSessions reader(root.path(), clock);
        setAge(root.write("-p/s.jsonl", content), 5);
        EXPECT_TRUE(reader.scanItems().empty()) << content;
    }
}

// A last line still being written counts for the verdict, but is not taken by the incremental
// read until its newline comes.
TEST_F(LiveSessionsTest, ALastLineWithoutNewlineCountsForTheVerdictOnly) {
    // The file ends with the AskUserQuestion line and no newline after it, while the custom-title
    // line before it is finished.
    std::string content =
        jsonl({prompt("go")}) + customTitle("Late") + "\n" +
        toolLine("AskUserQuestion", R"({"questions":[{"question":"Now?"}]})", "q");
    auto file = write("-p", "s", content, 5);
    auto items = reader.scanItems();
    ASSERT_EQ(items.size(), 1u);
    // The verdict uses the unfinished last line, so the state is waiting with the question "Now?".
    EXPECT_EQ(items[0].state, State::waiting);
    EXPECT_EQ(items[0].text, "Now?");
    EXPECT_EQ(items[0].title, "Late");

    // Rewrites the file longer: the question line now ends with a newline, and an unfinished
    // custom-title line follows it.
    setAge(folder.write("projects/-p/s.jsonl", content + "\n" + customTitle("Unfinished")), 5);
    items = reader.scanItems();
    ASSERT_EQ(items.size(), 1u);
    // The new custom title has no newline yet, so the incremental read leaves it and the title
    // stays "Late".
    EXPECT_EQ(items[0].title, "Late") << "an unfinished line is not read yet";
    EXPECT_EQ(items[0].state, State::waiting) << "a line without a type mark is no tail line";
}

TEST_F(LiveSessionsTest, TitleRules) {
    struct Case {
        const char* name;
        std::string lines;
        std::string title;
    };
    // Fifty-eight ASCII letters, then an e with an acute accent, then an e followed by a combining
    // accent, then more letters.
    const std::string longPrompt =
        std::string(58, 'a') + "\u00e9e\u0301zzz"; // 58 + 2 characters, then more
    // Custom titles are kept exactly as stored, while prompts have their whitespace collapsed and
    // trimmed, and a blank result falls back to "Claude Code".
    const Case cases[] = {
        {"nothing", "", "Claude Code"},
        {"custom title as stored", customTitle("  Fix login "), "  Fix login "},
        {"blank custom title gives the prompt", jsonl({customTitle("   "), lastPrompt("do it")}),
         "do it"},
        {"prompt normalised", lastPrompt(R"(  fix \n\n the   bug\r\n )"), "fix the bug"},
        {"long prompt cut by characters", lastPrompt(longPrompt),
         std::string(58, 'a') + "\u00e9e\u0301"},
        {"blank prompt", lastPrompt(R"( \n )"), "Claude Code"},
    };
    for (const auto& c : cases) {
        TempFolder root;
        LiveSessions reader(root.path(), clock);
        // Waiting lines follow each case's lines so that every case produces an item whose title
        // can be checked.
        setAge(root.write("-p/s.jsonl", c.lines + "\n" + waitingLines), 5);
        auto items = reader.scanItems();
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(items[0].title, c.title) << c.name;
    }
}

// The step counter and its text come from the plan when there is one, else from the tasks; the
// question text of a waiting session takes priority over the step text.
TEST_F(LiveSessionsTest, StepsFromThePlanOrTasks) {
    struct Case {
        const char* name;
        std::string lines;
        std::optional<std::int64_t> step, steps;
        std::optional<std::string> text;
    };
    const std::string plan = toolLine(
        "TodoWrite",
        R"({"todos":[{"content":"a","status":"completed"},{"content":"b","status":"in_progress","activeForm":"Doing b"},{"content":"c"}]})");
    // All three plan items are marked done, so the step is 3 of 3 and there is no step text.
    const std::string finished =
        toolLine("update_plan",
                 R"({"items":[{"content":"a"},{"content":"b"},{"content":"c"}],"done":[1,2,3]})");
    // Two tasks are created and task 1 is completed, so the current step is task 2 of 2 with its
    // subject "two".
    const std::string tasks =
        jsonl({toolLine("TaskCreate", R"({"subject":"one"})"),
               toolLine("TaskCreate", R"({"subject":"two"})"),
               toolLine("TaskUpdate", R"({"taskId":"1","status":"completed"})")});
    const Case cases[] = {
        {"plan in progress", jsonl({plan}) + workingLines, 2, 3, "Doing b"},
        {"all completed", jsonl({finished}) + workingLines, 3, 3, std::nullopt},
        {"tasks when no plan", tasks + workingLines, 2, 2, "two"},
        {"nothing", workingLines, std::nullopt, std::nullopt, std::nullopt},
        {"question text wins over the step", jsonl({plan}) + waitingLines, 2, 3, "Which branch?"},
        {"step text when the question has none",
         jsonl({plan, prompt("go"), toolLine("AskUserQuestion", "{}", "q")}), 2, 3, "Doing b"},
    };
    for (const auto& c : cases) {
        TempFolder root;
        LiveSessions reader(root.path(), clock);
        setAge(root.write("-p/s.jsonl", c.lines), 5);
        auto items = reader.scanItems();
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(items[0].step, c.step) << c.name;
        EXPECT_EQ(items[0].steps, c.steps) << c.name;
        EXPECT_EQ(items[0].text, c.text) << c.name;
    }
}

// After each scan the saved offset is the file's size, so the next scan reads only bytes appended
// after it.
TEST_F(LiveSessionsTest, ReadsOnlyWhatWasAppended) {
    auto file = write("-p", "s", jsonl({customTitle("First")}) + workingLines);
    EXPECT_EQ(only()->title, "First");
    EXPECT_EQ(reader.parsed(file)->offset, fs::file_size(file));

    // The appended custom title replaces "First", and the appended end_turn line turns the working
    // session into a done one.
    append(file, jsonl({customTitle("Second"), assistantEnd("end_turn")}));
    auto item = only();
    EXPECT_EQ(item->title, "Second");
    EXPECT_EQ(item->state, State::done);
    EXPECT_EQ(reader.parsed(file)->offset, fs::file_size(file));
}

// The first 20 bytes of a custom-title line are appended without a newline; the offset stays at
// the end of the last whole line until the rest arrives.
TEST_F(LiveSessionsTest, UnfinishedLastLineWaitsForItsNewline) {
    auto file = write("-p", "s", workingLines);
    const auto complete = fs::file_size(file);
    const std::string title = customTitle("Late");
    append(file, title.substr(0, 20));
    EXPECT_EQ(only()->title, "Claude Code");
    EXPECT_EQ(reader.parsed(file)->offset, complete);

    append(file, title.substr(20) + "\n");
    EXPECT_EQ(only()->title, "Late");
    EXPECT_EQ(reader.parsed(file)->offset, fs::file_size(file));
}

// When the file becomes smaller than the saved offset, everything parsed earlier is dropped and
// the file is read again from byte 0.
TEST_F(LiveSessionsTest, ShrunkTranscriptIsReadAgainFromTheStart) {
    auto file = write("-p", "s",
                      jsonl({customTitle("Old"), lastPrompt("old prompt"),
                             toolLine("TaskCreate", R"({"subject":"t"})")}) +
                          workingLines);
    EXPECT_EQ(only()->title, "Old");
    // Writing the same path again replaces its content with a shorter text.
    write("-p", "s", jsonl({lastPrompt("new")}) + workingLines);
    auto item = only();
    EXPECT_EQ(item->title, "new");
    EXPECT_FALSE(item->steps);
    auto parsed = reader.parsed(file);
    EXPECT_EQ(parsed->offset, fs::file_size(file));
    // The new text has no custom title and no tasks, so the title falls back to the prompt and
    // task numbering starts again at 1.
    EXPECT_FALSE(parsed->title);
    EXPECT_EQ(parsed->nextTask, 1);
}

TEST_F(LiveSessionsTest, UnchangedTranscriptIsNotReadAgain) {
    // Same size, same time, same file: the scan does not open it, so a change that keeps all
    // three goes unseen until the time moves.
    auto file = write("-p", "s", jsonl({prompt("go"), assistantEnd("tool_use")}));
    EXPECT_EQ(only()->state, State::working);
    std::string content = readText(file);
    // "tool_use" and "end_turn" are both 8 bytes long, so the file keeps its size.
    content.replace(content.find("tool_use"), 8, "end_turn");
    {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out << content;
    }
    // The same age gives the same modification time as before, so the scan keeps the earlier
    // working verdict.
    setAge(file, 10);
    EXPECT_EQ(only()->state, State::working);
    // One second newer is enough for the scan to read the file again and see the end_turn.
    setAge(file, 9);
    EXPECT_EQ(only()->state, State::done);
}

// A project folder that cannot be listed gives no items and drops its files' parsed state; once
// listable again, its files are read from the start.
TEST_F(LiveSessionsTest, UnlistableFolderLeavesTheStateUntilListedAgain) {
    auto file = write("-p", "s", jsonl({customTitle("Kept")}) + workingLines);
    ASSERT_TRUE(only());
    // The real folder is moved aside and replaced by a symlink to a folder that does not exist.
    fs::rename(folder / "projects/-p", folder / "elsewhere");
    fs::create_directory_symlink(folder / "missing", folder / "projects/-p");
    EXPECT_TRUE(reader.scan().empty());
    EXPECT_FALSE(reader.parsed(file));

    // Removes the dangling symlink and puts the real folder back in its place.
    fs::remove(folder / "projects/-p");
    fs::rename(folder / "elsewhere", folder / "projects/-p");
    EXPECT_EQ(only()->title, "Kept"); // read again from offset 0
}

// Only regular files ending in ".jsonl" with a non-empty name, directly inside a project folder,
// are listed, and the hidden project folder counts like any other.
TEST_F(LiveSessionsTest, OnlyTranscriptFilesOneLevelDown) {
    write("-p", "s", waitingLines);
    folder.write("projects/-p/notes.txt", waitingLines);
    folder.write("projects/-p/s.jsonl.bak", waitingLines);
    // A file named only ".jsonl" has an empty session name and is skipped.
    folder.write("projects/-p/.jsonl", waitingLines);
    folder.write("projects/-p/deeper/x.jsonl", waitingLines);
    folder.write("projects/top.jsonl", waitingLines);
    write(".hidden", "h", waitingLines);
    // A directory, a named pipe and a dangling symlink all carry the ".jsonl" ending but are not
    // regular files.
    fs::create_directories(folder / "projects/-p/dir.jsonl");
    ASSERT_EQ(::mkfifo((folder / "projects/-p/pipe.jsonl").c_str(), 0600), 0);
    fs::create_symlink(folder / "nowhere", folder / "projects/-p/dangling.jsonl");

    std::vector<std::string> ids;
    for (const auto& item : reader.scanItems())
        ids.push_back(item.id);
    std::sort(ids.begin(), ids.end());
    // Sorted because the order of the scan's items is not part of what is checked.
    EXPECT_EQ(ids, (std::vector<std::string>{"h", "s"}));
}

TEST_F(LiveSessionsTest, MissingRootGivesNothing) {
    LiveSessions missing(folder / "none", clock);
    EXPECT_TRUE(missing.scan().empty());
}

// Eight waiting transcripts spread over three project folders are scanned by four threads at once
// through one reader, and every thread must see all eight.
TEST_F(LiveSessionsTest, ConcurrentScansAgree) {
    for (int i = 0; i < 8; ++i)
        write("-p" + std::to_string(i % 3), "s" + std::to_string(i), waitingLines);
    std::vector<std::size_t> counts(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] { counts[t] = reader.scan().size(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counts, std::vector<std::size_t>(4, 8));
}

// --- Incremental reads at their limits (small limits stand in for 4 MiB reads and 16 MiB) ---

namespace {

// Reads of 16 bytes; an unfinished line is given up once more than 64 bytes are pending,
// that is at the fifth read, with 80 bytes read.
const TranscriptFile::Limits small{16, 64};

// A custom-title line padded to `length` bytes (newline not counted).
std::string titleLine(const std::string& title, std::size_t length) {
    // The prefix is a valid custom-title object that opens a "pad" string, which the next line
    // fills with x's and closes.
    std::string line = R"({"type":"custom-title","customTitle":")" + title + R"(","pad":")";
    // Pads so that the line is exactly `length` bytes; `length` must exceed the prefix size by at
    // least 2, or the subtraction wraps around.
    line += std::string(length - line.size() - 2, 'x') + "\"}";
    return line;
}

} // namespace

// Traces readNewLines with 16-byte reads and a 64-byte limit: a line whose newline falls within
// the first 80 bytes is parsed, a longer one is skipped through its newline, and an unfinished
// line over 64 bytes is let go.
TEST_F(LiveSessionsTest, LongLinesAgainstTheGiveUpLimit) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> title;
        std::uint64_t offset;
    };
    // A 74-byte line whose custom-title type appears only after its pad, so the needle that
    // selects it first shows up in a later 16-byte read.
    const std::string late =
        R"({"pad":"xxxxxxxxxxxxxxxxxxxxxxxx","type":"custom-title","customTitle":"L"})";
    // The first case's newline is byte 80, inside the fifth read of bytes 65 to 80, so the line is
    // parsed; in the second case the newline is byte 81, the line is given up, and the offset goes
    // past that newline.
    const Case cases[] = {
        {"newline within the fifth read", titleLine("W", 79) + "\n", "W", 80},
        {"newline past the fifth read", titleLine("W", 80) + "\n", std::nullopt, 81},
        {"rest taken as a line of its own", std::string(80, 'x') + customTitle("R") + "\n", "R",
         80 + customTitle("R").size() + 1},
        {"lines after a given-up line", titleLine("A", 100) + "\n" + customTitle("B") + "\n", "B",
         100 + 1 + customTitle("B").size() + 1},
        {"unfinished within the limit", titleLine("U", 60), std::nullopt, 0},
        {"unfinished past the limit", titleLine("U", 70), std::nullopt, 70},
        {"needle after bytes let go", late + "\n", "L", late.size() + 1},
        {"short lines across reads", jsonl({customTitle("1"), "{}", customTitle("2"), "[]"}), "2",
         jsonl({customTitle("1"), "{}", customTitle("2"), "[]"}).size()},
    };
    for (const auto& c : cases) {
        TempFolder root;
        auto file = root.write("s.jsonl", c.content);
        LiveSessions::Parsed parsed;
        // Called directly with the small limits, on a file outside any projects folder.
        EXPECT_TRUE(LiveSessions::readNewLines(file, parsed, small)) << c.name;
        EXPECT_EQ(parsed.title, c.title) << c.name;
        EXPECT_EQ(parsed.offset, c.offset) << c.name;
    }
}

// With the default limits the same rule scales to 4 MiB reads and a 16 MiB limit, so a newline
// must come within the first 20 MiB.
TEST_F(LiveSessionsTest, LineLongerThanSixteenMegabytes) {
    constexpr std::size_t mib = 1 << 20;
    TempFolder root;
    // Newline within the first 20 MiB: parsed whole.
    auto whole = root.write("whole.jsonl", titleLine("Whole", 18 * mib) + "\n" + workingLines);
    LiveSessions::Parsed parsed;
    ASSERT_TRUE(LiveSessions::readNewLines(whole, parsed));
    EXPECT_EQ(parsed.title, "Whole");
    EXPECT_EQ(parsed.offset, fs::file_size(whole));

    // Newline past 20 MiB: those bytes are skipped, the rest is a line of its own.
    auto cut = root.write("cut.jsonl", customTitle("Before") + "\n" + std::string(20 * mib, 'x') +
                                           customTitle("Rest") + "\n" + lastPrompt("after") + "\n");
    // Resets the parsed state so the second file is read from offset 0.
    parsed = {};
    ASSERT_TRUE(LiveSessions::readNewLines(cut, parsed));
    EXPECT_EQ(parsed.title, "Rest");
    EXPECT_EQ(parsed.prompt, "after");
    EXPECT_EQ(parsed.offset, fs::file_size(cut));
}

// The tail window used for the verdict grows from 256 KiB to 2 MiB when the smaller one yields no
// lines.
TEST_F(LiveSessionsTest, TailWindowGrowsWhileItFindsNothing) {
    constexpr std::size_t kib = 1 << 10;
    TempFolder root;
    // A last line of 300 KiB is cut by the 256 KiB window and found by the 2 MiB one.
    auto file = root.write(
        "s.jsonl",
        jsonl(
            {prompt("go"),
             R"({"type":"assistant","message":{"stop_reason":"end_turn","content":[{"type":"text","text":")" +
                 std::string(300 * kib, 'x') + R"("}]}})"}));
    TranscriptLines lines;
    // The 256 KiB window starts inside the 300 KiB last line; that first piece is dropped, nothing
    // is left, and readTail returns false.
    EXPECT_FALSE(LiveSessions::readTail(file, 256 * kib, lines));
    EXPECT_TRUE(lines.empty());
    // `tail` moves to a larger window, which holds both lines, so the end_turn gives the done
    // verdict.
    ASSERT_TRUE(LiveSessions::tail(file, lines));
    ASSERT_EQ(lines.lines().size(), 2u);
    EXPECT_EQ(LiveSessions::verdict(lines.lines()).kind, LiveSessions::Verdict::Kind::done);

    // The first piece of a window that does not start at the file's start is dropped.
    auto small = root.write("small.jsonl", jsonl({prompt("one"), prompt("two")}));
    TranscriptLines last;
    // The window covers exactly the second line plus its newline, but because it does not start at
    // byte 0 its first piece is dropped, leaving nothing.
    EXPECT_FALSE(LiveSessions::readTail(small, prompt("two").size() + 1, last));
    EXPECT_TRUE(last.empty());
    // A 1 MiB window covers the whole file from byte 0, so both lines are kept.
    EXPECT_TRUE(LiveSessions::readTail(small, 1 << 20, last));
    EXPECT_EQ(last.lines().size(), 2u);

    // Only user and assistant lines written without spaces, never sidechain ones.
    auto marks = root.write(
        "marks.jsonl", jsonl({R"({"type": "user","message":{"content":"spaced"}})",
                              R"({"type":"user","isSidechain":true,"message":{"content":"side"}})",
                              R"({"type":"system","sub":{"type":"user"}})"}));
    // The spaced user line and the sidechain line are left out, while the system line passes
    // because its nested object contains the compact user type text, though it is not a human
    // prompt.
    TranscriptLines kept;
    EXPECT_TRUE(LiveSessions::readTail(marks, 1 << 20, kept));
    ASSERT_EQ(kept.lines().size(), 1u);
    EXPECT_FALSE(kept.lines()[0].humanPrompt);
}

// --- Merge with herdr terminals ---

namespace {

// A transcript item with fixed fields so the expected descriptions can be written as plain text.
LiveProgress::Item transcriptItem(const std::string& id, State state) {
    LiveProgress::Item item;
    item.id = id;
    item.title = "T " + id;
    item.state = state;
    item.text = "step";
    item.since = Date{100};
    item.kind = "claude";
    return item;
}

// A herdr terminal whose `since` is always Date{200}, so its items can be told apart from the
// transcripts' Date{100}.
HerdrTerminal terminal(const std::string& address, const std::string& agent,
                       std::optional<std::string> state,
                       std::optional<std::string> cwd = std::nullopt,
                       std::optional<std::string> msg = std::nullopt) {
    HerdrTerminal t;
    t.address = address;
    t.agent = agent;
    t.state = std::move(state);
    t.cwd = std::move(cwd);
    t.msg = std::move(msg);
    t.since = Date{200};
    return t;
}

// Renders each item as "id state title text", with "-" for a missing text.
std::vector<std::string> describe(const std::vector<LiveProgress::Item>& items) {
    std::vector<std::string> lines;
    for (const auto& item : items)
        lines.push_back(item.id + " " + std::string(enumText(item.state)) + " " + item.title + " " +
                        item.text.value_or("-"));
    return lines;
}

} // namespace

// A blocked claude terminal whose working folder maps to the project key of exactly one non-done
// transcript turns that transcript waiting with the terminal's message; in every other case the
// blocked terminal becomes an item with id "herdr:<address>".
TEST(LiveSessionsMerge, BlockedClaudeTerminalMarksItsOnlyTranscript) {
    // The project key of "/work/app" is "-work-app", so transcripts listed under that key belong
    // to the terminals' folder.
    const std::string key = LiveSessions::projectKey("/work/app");
    ASSERT_EQ(key, "-work-app");
    struct Case {
        const char* name;
        std::vector<LiveSessions::Found> transcripts;
        std::vector<HerdrTerminal> terminals;
        std::vector<std::string> result;
    };
    // Agent names match claude regardless of case or a "-Code" ending, but an address with a
    // workspace part, a missing folder or one with a NUL byte never marks a transcript.
    const Case cases[] = {
        {"marks the one transcript",
         {{key, transcriptItem("a", State::working)},
          {"-other", transcriptItem("b", State::working)}},
         {terminal("t1", "Claude-Code", "blocked", "/work/app", "Allow Bash?")},
         {"a waiting T a Allow Bash?", "b working T b step"}},
        {"a second terminal gets its own item",
         {{key, transcriptItem("a", State::working)}},
         {terminal("t1", "CLAUDE", "blocked", "/work/app", "first"),
          terminal("t2", "claude", "blocked", "/work/app", "second")},
         {"a waiting T a first", "herdr:t2 waiting claude second"}},
        {"two transcripts of the project mark neither",
         {{key, transcriptItem("a", State::working)}, {key, transcriptItem("b", State::waiting)}},
         {terminal("t1", "claude", "blocked", "/work/app", "msg")},
         {"a working T a step", "b waiting T b step", "herdr:t1 waiting claude msg"}},
        {"done transcripts are no candidates",
         {{key, transcriptItem("a", State::done)}, {key, transcriptItem("b", State::working)}},
         {terminal("t1", "claude", "blocked", "/work/app")},
         {"a done T a step", "b waiting T b step"}},
        {"only done transcripts",
         {{key, transcriptItem("a", State::done)}},
         {terminal("t1", "claude", "blocked", "/work/app")},
         {"a done T a step", "herdr:t1 waiting claude -"}},
        {"address with a workspace",
         {{key, transcriptItem("a", State::working)}},
         {terminal("ws/t1", "claude", "blocked", "/work/app", "m")},
         {"a working T a step", "herdr:ws/t1 waiting claude m"}},
        {"no working folder",
         {{key, transcriptItem("a", State::working)}},
         {terminal("t1", "claude", "blocked")},
         {"a working T a step", "herdr:t1 waiting claude -"}},
        {"working folder with a NUL byte",
         {{key, transcriptItem("a", State::working)}},
         {terminal("t1", "claude", "blocked", std::string("/work/app\0x", 11))},
         {"a working T a step", "herdr:t1 waiting claude -"}},
        {"other agents never mark",
         {{key, transcriptItem("a", State::working)}},
         {terminal("t1", "codex", "blocked", "/work/app", "m")},
         {"a working T a step", "herdr:t1 waiting codex m"}},
        {"working, idle and stateless terminals",
         {},
         {terminal("t1", "claude", "working"), terminal("t2", "codex", "working"),
          terminal("t3", "codex", "idle"), terminal("t4", "codex", std::nullopt),
          terminal("t5", "codex", "Blocked")},
         {"herdr:t2 working codex -"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(LiveSessions::merge(c.transcripts, c.terminals)), c.result) << c.name;
}

// A terminal item's title is its name, or its agent when the name is blank, or "herdr" when both
// are empty; its date is the terminal's, or the distant past without one.
TEST(LiveSessionsMerge, TerminalItemTitleAndDate) {
    auto named = [](std::optional<std::string> name, std::string agent) {
        auto t = terminal("ws/t", std::move(agent), "working");
        t.name = std::move(name);
        return t;
    };
    auto noDate = terminal("t9", "codex", "blocked", std::nullopt, "m");
    noDate.since.reset();
    // The second name is a space, a tab and an ideographic space, which counts as blank; the
    // fourth is a lone newline, which the expectations keep as the title.
    auto items = LiveSessions::merge({}, {named("Build", "codex"), named(" \t\u3000", "codex"),
                                          named(std::nullopt, ""), named("\n", "codex"), noDate});
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].title, "Build");
    EXPECT_EQ(items[1].title, "codex");
    EXPECT_EQ(items[2].title, "herdr");
    EXPECT_EQ(items[3].title, "\n");
    EXPECT_EQ(items[0].id, "herdr:ws/t");
    EXPECT_EQ(items[0].kind, "herdr");
    EXPECT_EQ(items[0].since, Date{200});
    EXPECT_FALSE(items[0].step);
    EXPECT_FALSE(items[0].text);
    // With `since` reset the item sorts as the oldest possible time, and a blocked terminal's
    // message becomes the item text.
    EXPECT_EQ(items[4].since, Date::distantPast());
    EXPECT_EQ(items[4].text, "m");
}

// The project key turns the path's separators and other characters into dashes, drops a trailing
// slash and resolves symlinks.
TEST(LiveSessionsMerge, ProjectKey) {
    EXPECT_EQ(LiveSessions::projectKey("/Users/dev/my.app"), "-Users-dev-my-app");
    EXPECT_EQ(LiveSessions::projectKey("/a b/c_d/"), "-a-b-c-d");
    // The expected key ends in five dashes for the five characters after "caf", counting the e
    // with its combining accent and the letter with its point each as one.
    EXPECT_EQ(LiveSessions::projectKey("/x/caf\u00e9/e\u0301/\u05e9\u05c1"), "-x-caf-----");
    // The "\r\n" pair becomes a single dash.
    EXPECT_EQ(LiveSessions::projectKey("/x/a\r\nb"), "-x-a-b");

    // A path through a symlinked folder gives the same key as the real path.
    TempFolder folder;
    fs::create_directories(folder / "real/app");
    fs::create_directory_symlink(folder / "real", folder / "link");
    EXPECT_EQ(LiveSessions::projectKey((folder / "link/app").string()),
              LiveSessions::projectKey((folder / "real/app").string()));
}

// `progress` runs a scan and merges the given terminals into it, so a blocked claude terminal in
// the project's folder turns the working transcript waiting with "Allow?".
TEST_F(LiveSessionsTest, ProgressMergesTerminalsIntoTheScan) {
    fs::create_directories(folder / "work/app");
    const std::string key = LiveSessions::projectKey((folder / "work/app").string());
    write(key, "s", workingLines);
    auto items = reader.progress(
        {terminal("t1", "claude", "blocked", (folder / "work/app").string(), "Allow?")});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "s");
    EXPECT_EQ(items[0].state, State::waiting);
    EXPECT_EQ(items[0].text, "Allow?");
}

// A line is taken only when it contains one of the needles, in any position; the first line
// carries shortened needles and the last carries none, so neither is taken.
TEST(TranscriptFile, EveryNeedleSelectsItsLineWherever) {
    TempFolder folder;
    for (auto needle : TranscriptFile::needles) {
        for (std::size_t pad = 0; pad < 40; ++pad) {
            // The needle is placed after 0 to 39 x's and followed by a few y's, so it crosses
            // every position within a read.
            const std::string line =
                std::string(pad, 'x') + std::string(needle) + std::string(pad % 7, 'y');
            auto path =
                folder.write("s.jsonl", "TodoWrit TaskCreat custom-titl\n" + line + "\nTT\n");
            auto file = TranscriptFile::open(path);
            ASSERT_TRUE(file);
            std::uint64_t offset = 0;
            std::vector<std::string> lines;
            // Empty limits braces select the default limits, and the offset must reach the end of
            // the file even though two of its three lines are dropped.
            file->readNewLines(offset, file->size(),
                               [&](std::string_view l) { lines.emplace_back(l); }, {});
            EXPECT_EQ(lines, std::vector<std::string>{line}) << needle << " after " << pad;
            EXPECT_EQ(offset, fs::file_size(path));
        }
    }
}
