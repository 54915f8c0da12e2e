/*
 * Tests PermissionAsks, which turns a hook's PermissionRequest event text into a PermissionAsk,
 * stores it as a private JSON file, and lists pending asks from that folder. parse validates the
 * event and chooses the display text and note for each tool. write parses, encodes and renames a
 * hidden temporary file into place, cutting the text until the file fits fileSizeLimit. pending
 * reads the folder and deletes asks that are too old, too large, damaged, or answered because
 * their transcript grew past the stored offset. The size function passed to each call supplies
 * transcript sizes, so tests either stub it with a map or use the real fileSize.
 */
#include "SessionCore/Permissions/PermissionAsks.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace ulmar;
using test::TempFolder;

namespace {

// A fixed clock, so ages in the tests are exact numbers of seconds.
const Date now{1797400000};

// Builds an event carrying every key parse reads; tests erase or overwrite keys to make each case.
json::Json event(const std::string& tool, json::Json input) {
    return {{"hook_event_name", "PermissionRequest"},
            {"session_id", "s-1"},
            {"transcript_path", "/t.jsonl"},
            {"cwd", "/work"},
            {"tool_name", tool},
            {"tool_input", std::move(input)}};
}

// Transcript sizes by path; anything else has none.
struct Sizes {
    // Only "/t.jsonl" has a size, and parse stores that 1234 as the ask's offset.
    std::map<std::string, std::int64_t> sizes{{"/t.jsonl", 1234}};
    PermissionAsks::SizeFunction function() {
        // The lambda captures this, so each Sizes must outlive every call that uses its function.
        return [this](const std::string& path) -> std::optional<std::int64_t> {
            auto it = sizes.find(path);
            if (it == sizes.end()) return std::nullopt;
            return it->second;
        };
    }
};

std::optional<PermissionAsk> parse(const json::Json& e) {
    Sizes sizes;
    // The function is only called inside parse, before the local sizes goes out of scope.
    return PermissionAsks::parse(e.dump(), now, sizes.function());
}

} // namespace

TEST(PermissionAsks, ParsesARequest) {
    auto e = event("Bash", {{"command", "rm -rf build/"}, {"description", "  Clean the build\n"}});
    e["agent_type"] = "reviewer";
    auto ask = parse(e);
    ASSERT_TRUE(ask);
    // The id has 36 characters and differs between two parses of the same event, so it is made
    // fresh on each parse and not derived from the event.
    EXPECT_EQ(ask->id.size(), 36u);
    EXPECT_EQ(ask->session, "s-1");
    EXPECT_EQ(ask->transcript, "/t.jsonl");
    EXPECT_EQ(ask->offset, 1234);
    EXPECT_EQ(ask->folder, "/work");
    EXPECT_EQ(ask->tool, "Bash");
    EXPECT_EQ(ask->text, "rm -rf build/");
    EXPECT_FALSE(ask->cut);
    // The note is the description with surrounding whitespace trimmed.
    EXPECT_EQ(ask->note, "Clean the build");
    EXPECT_EQ(ask->agent, "reviewer");
    EXPECT_EQ(ask->at, now);
    EXPECT_NE(parse(e)->id, ask->id);
}

// Each tool shows one input key: command, file_path, notebook_path, url or query. An empty or
// non-string key falls back to the input pretty-printed with sorted keys, and an empty or
// non-object input falls back to the tool name. Only Bash keeps a note, cut to 300 characters.
TEST(PermissionAsks, DisplayTextAndNote) {
    struct Case {
        const char* name;
        json::Json event;
        std::string text;
        std::optional<std::string> note;
    } cases[] = {
        {"edit shows its path, no note",
         event("Edit", {{"file_path", "/a/b.cpp"}, {"description", "x"}}), "/a/b.cpp",
         std::nullopt},
        {"blank description gives no note",
         event("Bash", {{"command", "ls"}, {"description", " \n\t"}}), "ls", std::nullopt},
        {"notebook", event("NotebookEdit", {{"notebook_path", "/n.ipynb"}}), "/n.ipynb",
         std::nullopt},
        {"fetch", event("WebFetch", {{"url", "https://x.org/a"}}), "https://x.org/a", std::nullopt},
        {"search", event("WebSearch", {{"query", "q"}}), "q", std::nullopt},
        {"empty command falls back to the input's JSON",
         event("Bash", {{"command", ""}, {"timeout", 5}, {"cwd", "/a/b"}}),
         "{\n  \"command\" : \"\",\n  \"cwd\" : \"/a/b\",\n  \"timeout\" : 5\n}", std::nullopt},
        {"key of the wrong type", event("Read", {{"file_path", 7}}), "{\n  \"file_path\" : 7\n}",
         std::nullopt},
        {"other tool with empty input shows the tool",
         event("mcp__db__query", json::Json::object()), "mcp__db__query", std::nullopt},
        {"input that is not an object", event("Task", json::Json::array({1, 2})), "Task",
         std::nullopt},
        {"note is kept for Bash only, cut to 300",
         event("Bash", {{"command", "make"}, {"description", std::string(301, 'd')}}), "make",
         std::string(300, 'd')},
    };
    // ASSERT inside the loop stops the test at the first case that does not parse.
    for (const auto& c : cases) {
        auto ask = parse(c.event);
        ASSERT_TRUE(ask) << c.name;
        EXPECT_EQ(ask->text, c.text) << c.name;
        EXPECT_EQ(ask->note, c.note) << c.name;
    }
}

TEST(PermissionAsks, TextLimitCountsCharacters) {
    // The limit counts characters, not bytes: 20000 pairs of e plus combining accent, 60000 bytes,
    // fit exactly, and one extra x is cut back to those 20000 with cut set.
    std::string accent = "e\u0301"; // one character, three bytes
    std::string exact, over;
    for (int i = 0; i < 20000; ++i)
        exact += accent;
    over = exact + "x";
    auto whole = parse(event("Bash", {{"command", exact}}));
    EXPECT_EQ(whole->text, exact);
    EXPECT_FALSE(whole->cut);
    auto cut = parse(event("Bash", {{"command", over}}));
    EXPECT_EQ(cut->text, exact);
    EXPECT_TRUE(cut->cut);
}

// Each input must yield no ask: empty text, non-JSON, non-objects, an embedded NUL, invalid UTF-8,
// a wrong or differently cased event name, and a missing, empty or non-string session_id or
// tool_name.
TEST(PermissionAsks, RefusesWhatIsNotARequest) {
    auto base = event("Bash", {{"command", "ls"}});
    auto without = [&](const char* key) {
        auto e = base;
        e.erase(key);
        return e.dump();
    };
    auto with = [&](const char* key, json::Json value) {
        auto e = base;
        e[key] = std::move(value);
        return e.dump();
    };
    const std::string inputs[] = {
        "",
        "not json",
        "[1,2]",
        "\"PermissionRequest\"",
        std::string("{\"a\":\0}", 7),
        "{\"hook_event_name\":\"PermissionRequest\",\"session_id\":\"s\",\"tool_name\":\"\xff\"}",
        with("hook_event_name", "PreToolUse"),
        with("hook_event_name", "permissionrequest"),
        without("hook_event_name"),
        without("session_id"),
        with("session_id", ""),
        with("session_id", 5),
        without("tool_name"),
        with("tool_name", ""),
        with("tool_name", json::Json::object()),
    };
    Sizes sizes;
    for (const auto& input : inputs)
        EXPECT_FALSE(PermissionAsks::parse(input, now, sizes.function())) << input;
}

TEST(PermissionAsks, DeeplyNestedInputShowsTheToolName) {
    // 200000 nested arrays under the input must not make parse refuse the event; it still accepts
    // it and shows the tool name.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    std::string input =
        R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_name":"Task",)"
        R"("tool_input":{"plan":)" +
        deep + "}}";
    Sizes sizes;
    auto ask = PermissionAsks::parse(input, now, sizes.function());
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text, "Task");
}

// Showing an input of many small values would take many times its size in memory: within a
// budget of the event's size plus 8 MB it shows, beyond it the tool's name does.
TEST(PermissionAsks, AnInputTooLargeToShowShowsTheToolName) {
    // input(count) puts count empty arrays under "a": 1000 shows as pretty JSON, while 400000 goes
    // past the memory budget and shows the tool name.
    auto input = [](std::size_t count) {
        std::string arrays = "[[]";
        for (std::size_t i = 1; i < count; ++i)
            arrays += ",[]";
        return R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_name":"Task",)"
               R"("tool_input":{"a":)" +
               arrays + "]}}";
    };
    Sizes sizes;
    auto small = PermissionAsks::parse(input(1000), now, sizes.function());
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->text.starts_with("{\n  \"a\" : [")) << small->text.substr(0, 40);
    auto large = PermissionAsks::parse(input(400000), now, sizes.function());
    ASSERT_TRUE(large);
    EXPECT_EQ(large->text, "Task");
}

// As in a document, a key given twice counts with its last value.
TEST(PermissionAsks, RepeatedKeysTakeTheirLastValue) {
    Sizes sizes;
    // session_id resolves to "s-1". The last cwd is 7, not a string, so folder is empty. The
    // second tool_input replaces the first, and within it the last command, "make", is shown.
    auto ask = PermissionAsks::parse(
        R"({"hook_event_name":"PermissionRequest","session_id":"a","session_id":"s-1",)"
        R"("tool_name":"Bash","cwd":"/x","cwd":7,)"
        R"("tool_input":{"command":"rm -rf /"},"tool_input":{"command":"ls","command":"make",)"
        R"("description":" build "}})",
        now, sizes.function());
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->session, "s-1");
    EXPECT_EQ(ask->folder, "");
    EXPECT_EQ(ask->text, "make");
    EXPECT_EQ(ask->note, "build");
    // Here the last command is 5, not a string, so the pretty-printed input is shown, holding only
    // that last value with keys sorted.
    auto shown = PermissionAsks::parse(
        R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_name":"Bash",)"
        R"("tool_input":{"command":"ls","command":5,"b":"/x"}})",
        now, sizes.function());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "{\n  \"b\" : \"/x\",\n  \"command\" : 5\n}");
}

// Without transcript_path or cwd both fields are empty and offset is 0, and a path the size
// function does not know also gives 0.
TEST(PermissionAsks, MissingTranscriptGivesOffsetZero) {
    auto e = event("Bash", {{"command", "ls"}});
    e.erase("transcript_path");
    e.erase("cwd");
    auto ask = parse(e);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->transcript, "");
    EXPECT_EQ(ask->folder, "");
    EXPECT_EQ(ask->offset, 0);
    e["transcript_path"] = "/unknown";
    EXPECT_EQ(parse(e)->offset, 0);
}

TEST(PermissionAsks, WriteStoresAPrivateWholeFile) {
    TempFolder tmp;
    Sizes sizes;
    auto folder = tmp / "store/permission-asks";
    // The fractional seconds in this Date check that "at" is stored with its fraction.
    auto ask = PermissionAsks::write(event("Bash", {{"command", "ls"}}).dump(), Date{1797400000.25},
                                     folder, sizes.function());
    ASSERT_TRUE(ask);
    auto file = folder / (ask->id + ".json");
    // write creates the folder, including the missing "store" parent, as 0700 and the file as
    // 0600.
    EXPECT_EQ(test::permissions(folder), 0700u);
    EXPECT_EQ(test::permissions(file), 0600u);
    std::string text = test::readText(file);
    EXPECT_NE(text.find("\"at\":1797400000.25"), std::string::npos) << text;
    EXPECT_EQ(PermissionAsks::decode(text), ask);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "no temporary left behind";
    // "{}" is not a request, so write refuses it and stores nothing.
    EXPECT_FALSE(PermissionAsks::write("{}", now, folder, sizes.function()));
}

// 19990 characters of eight bytes each pass the character limit but not the file size limit:
// stored whole, the next listing would delete the request unread.
TEST(PermissionAsks, WriteCutsTheTextUntilTheFileFits) {
    TempFolder tmp;
    Sizes sizes;
    auto folder = tmp / "permission-asks";
    const std::string thumb = "\U0001F44D\U0001F3FD"; // one character, eight bytes
    std::string many;
    // 19990 characters of 8 bytes make 159920 bytes, under the character limit, but the JSON
    // around them pushes the file past fileSizeLimit, so write must drop whole characters.
    for (int i = 0; i < 19990; ++i)
        many += thumb;
    auto ask = PermissionAsks::write(event("Bash", {{"command", many}}).dump(), now, folder,
                                     sizes.function());
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->cut);
    EXPECT_LT(ask->text.size(), many.size());
    EXPECT_EQ(ask->text.size() % thumb.size(), 0u) << "whole characters only";
    EXPECT_TRUE(many.starts_with(ask->text));
    auto size = PermissionAsks::fileSize((folder / (ask->id + ".json")).string());
    ASSERT_TRUE(size);
    EXPECT_LE(*size, PermissionAsks::fileSizeLimit);
    // Less than 16 bytes of slack means no more than about two of these 8-byte characters were
    // dropped beyond what was needed.
    EXPECT_GT(*size, PermissionAsks::fileSizeLimit - 16) << "cut no more than needed";
    // Listing returns the ask unchanged, which shows the written file passes pending's own size
    // check.
    auto listed = PermissionAsks::pending(now, folder, sizes.function());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], *ask);
}

// A listing that runs while a writer has created its file but not yet filled it must neither
// see nor delete the request.
TEST(PermissionAsks, AListingWhileTheFileIsFilledDeletesNothing) {
    TempFolder tmp;
    Sizes sizes;
    auto folder = tmp / "permission-asks";
    int listings = 0;
    // whileFilling is a static hook that write calls once the file exists but before it is filled.
    // A listing made from inside it must find nothing, and the final listing shows it deleted
    // nothing.
    PermissionAsks::whileFilling = [&](const std::filesystem::path&) {
        ++listings;
        EXPECT_TRUE(PermissionAsks::pending(now, folder, sizes.function()).empty());
    };
    auto ask = PermissionAsks::write(event("Bash", {{"command", "ls"}}).dump(), now, folder,
                                     sizes.function());
    // The hook is static, so it is cleared here or it would run during later writes.
    PermissionAsks::whileFilling = nullptr;
    ASSERT_TRUE(ask);
    EXPECT_EQ(listings, 1);
    auto listed = PermissionAsks::pending(now, folder, sizes.function());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], *ask);
}

// Fixture whose transcript holds 10 bytes while stored asks record offset 10, so an ask stays
// unanswered until the transcript grows; size is the real fileSize.
class PendingTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::filesystem::path folder = tmp / "permission-asks";
    std::filesystem::path transcript = tmp.write("t.jsonl", "0123456789");
    PermissionAsks::SizeFunction size = PermissionAsks::fileSize;

    PermissionAsk store(Date at, std::string id = {}) {
        PermissionAsk ask;
        // Default ids count up from 100, so 250 stored asks are named "100" to "349", all three
        // digits, and name order matches numeric order.
        ask.id = id.empty() ? std::to_string(counter_++) : id;
        ask.session = "s";
        ask.transcript = transcript.string();
        ask.offset = 10;
        ask.tool = "Bash";
        ask.text = "ls";
        ask.at = at;
        // Writes the encoded file directly, bypassing write, so a test controls id and at.
        tmp.write("permission-asks/" + ask.id + ".json", *PermissionAsks::encode(ask));
        return ask;
    }
    bool exists(const PermissionAsk& ask) const {
        return std::filesystem::exists(folder / (ask.id + ".json"));
    }
    std::vector<std::string> pendingIds() {
        std::vector<std::string> ids;
        for (const auto& ask : PermissionAsks::pending(now, folder, size))
            ids.push_back(ask.id);
        return ids;
    }

private:
    int counter_ = 100;
};

TEST_F(PendingTest, MissingFolderListsNothingAndCreatesNothing) {
    EXPECT_TRUE(PermissionAsks::pending(now, folder, size).empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(PendingTest, AgeLimitAndTranscriptGrowth) {
    // An age of 43199 seconds is kept and 43200 is deleted; a future time is kept.
    auto fresh = store(now - 43199);
    auto old = store(now - 43200);
    auto future = store(now + 600);
    EXPECT_EQ(pendingIds(), (std::vector<std::string>{fresh.id, future.id}));
    EXPECT_FALSE(exists(old));
    EXPECT_EQ(pendingIds(), (std::vector<std::string>{fresh.id, future.id}))
        << "kept while the size holds";
    // One more byte in the transcript means the ask was answered, so the listing deletes it.
    tmp.write("t.jsonl", "0123456789A");
    EXPECT_TRUE(pendingIds().empty()) << "grown by one byte: answered";
    EXPECT_FALSE(exists(fresh));
}

TEST_F(PendingTest, RequestWithoutReadableTranscriptIsDeleted) {
    auto ask = store(now);
    std::filesystem::remove(transcript);
    EXPECT_TRUE(pendingIds().empty());
    EXPECT_FALSE(exists(ask));
}

// Listing sorts by at and then by id: Z at now-60 comes first, then A before B at equal times.
// Unreadable or undecodable .json files are deleted, other files are left alone, and a folder
// named dir.json does not stop the listing.
TEST_F(PendingTest, OrderAndDamagedFiles) {
    auto b = store(now - 5, "B");
    auto a = store(now - 5, "A");
    auto first = store(now - 60, "Z");
    tmp.write("permission-asks/broken.json", "{\"id\":");
    tmp.write("permission-asks/wrong.json", R"({"id":"x"})");
    tmp.write("permission-asks/notes.txt", "left alone");
    std::filesystem::create_directories(folder / "dir.json");
    EXPECT_EQ(pendingIds(), (std::vector<std::string>{"Z", "A", "B"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "broken.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "wrong.json"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
}

TEST_F(PendingTest, SizeLimitOnRequestFiles) {
    auto ask = store(now, "EXACT");
    std::string text = *PermissionAsks::encode(ask);
    // Spaces pad the JSON to exactly 160000 and 160001 bytes while keeping it valid: the first is
    // kept and the second deleted.
    tmp.write("permission-asks/EXACT.json", text + std::string(160000 - text.size(), ' '));
    ask.id = "OVER";
    text = *PermissionAsks::encode(ask);
    tmp.write("permission-asks/OVER.json", text + std::string(160001 - text.size(), ' '));
    EXPECT_EQ(pendingIds(), std::vector<std::string>{"EXACT"});
    EXPECT_FALSE(std::filesystem::exists(folder / "OVER.json"));
}

// A hook killed between writing and renaming leaves its hidden temporary file behind.
TEST_F(PendingTest, StaleTemporaryFilesOfWritersAreRemoved) {
    auto ask = store(now);
    // Writes a damaged file and sets its access and modification times to now minus age with
    // utimensat.
    auto aged = [&](const std::string& name, double age) {
        auto file = tmp.write("permission-asks/" + name, "{\"id\":");
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>((now - age).secondsSince1970);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        return file;
    };
    // Only names of the form "." + id + ".json." + hex + ".tmp" count as a writer's temporary; one
    // aged 43200 seconds is removed, while 43199 seconds, other names and folders stay.
    auto stale = aged("." + ask.id + ".json.0a1b2c3d4e5f.tmp", 43200);
    auto recent = aged(".NEW.json.0a1b2c3d4e5f.tmp", 43199); // a writer may still rename it
    auto other = aged("notes.tmp", 90000);                   // not a writer's
    std::filesystem::create_directories(folder / ".dir.tmp");
    EXPECT_EQ(pendingIds(), std::vector<std::string>{ask.id});
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(recent));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(folder / ".dir.tmp"));
}

// With 250 stale asks, one listing deletes only the first 200 in name order, "100" to "299",
// leaving 50 whose smallest name is "300".
TEST_F(PendingTest, OneListingJudgesAtMostTwoHundredFiles) {
    for (int i = 0; i < 250; ++i)
        store(now - 50000); // all stale
    PermissionAsks::pending(now, folder, size);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().stem());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 50u);
    EXPECT_EQ(left.front(), "300") << "the last 50 in name order are left untouched";
}
