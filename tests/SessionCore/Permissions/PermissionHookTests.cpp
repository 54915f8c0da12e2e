/*
 * Tests PermissionHook, which adds or removes this program's command entry under
 * hooks.PermissionRequest in a JSON settings file and reports it as on, installed from another
 * path (elsewhere), or off. set with a path installs it and set with nullopt removes it, keeping
 * foreign entries and other keys, the file mode 0600, and backups of the file as it first was.
 * command quotes the path as one shell word, isOurs recognises entries by their command, and
 * editedHooks performs the edit on the hooks object alone. A file that cannot be read as a JSON
 * object is never changed.
 */
#include "SessionCore/Permissions/PermissionHook.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using namespace ulmar;
using nlohmann::json;
using PermissionHook::State;
using test::readText;
namespace fs = std::filesystem;

namespace {

class PermissionHookTest : public ::testing::Test {
protected:
    test::TempFolder home;
    fs::path settings = home / ".claude/settings.json";
    // The path has a space, so the installed command must quote it.
    const std::string app = "/opt/Ulmar Kovel/bin/ulmar-kovel";

    json read() { return json::parse(readText(settings)); }
    void write(const std::string& text) { home.write(".claude/settings.json", text); }
};

// A foreign entry that must survive both installing and removing.
const char* otherTool =
    R"({"hooks": [{"type": "command", "command": "/usr/bin/notify --permission", "timeout": 3}]})";

} // namespace

TEST_F(PermissionHookTest, InstallsBesideForeignEntriesAndRemovesOnlyItsOwn) {
    write(
        std::string(
            R"({"model": "opus", "env": {"TOKEN": "secret"}, "hooks": {"PreToolUse": [{"hooks": []}],
                         "PermissionRequest": [)") +
        otherTool + "]}}");
    // The mode is set first so the test can check that set keeps 0600.
    chmod(settings.c_str(), 0600);
    std::string before = readText(settings);
    EXPECT_EQ(PermissionHook::state(app, settings), State::off);

    EXPECT_TRUE(PermissionHook::set(app, settings));
    EXPECT_EQ(PermissionHook::state(app, settings), State::on);
    json object = read();
    EXPECT_EQ(object["model"], "opus");
    EXPECT_EQ(object["env"]["TOKEN"], "secret");
    EXPECT_EQ(object["hooks"]["PreToolUse"], json::parse(R"([{"hooks": []}])"));
    const json& entries = object["hooks"]["PermissionRequest"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], json::parse(otherTool));
    // Our entry holds a single command hook with timeout 5: the quoted path followed by
    // --permission-hook.
    EXPECT_EQ(entries[1], json::parse(R"({"hooks": [{"type": "command", "timeout": 5,
                                          "command": "'/opt/Ulmar Kovel/bin/ulmar-kovel' --permission-hook"}]})"));
    EXPECT_EQ(test::permissions(settings), 0600u); // it holds keys

    // Installing again keeps one entry of ours; the backups keep the file as it first was.
    EXPECT_TRUE(PermissionHook::set(app, settings));
    EXPECT_EQ(read()["hooks"]["PermissionRequest"].size(), 2u);
    // Both the backupURL file and the ".bak-ulmbrenn" file hold the text from before the first
    // set, not a later version.
    EXPECT_EQ(readText(PermissionHook::backupURL(settings)), before);
    EXPECT_EQ(readText(settings.string() + ".bak-ulmbrenn"), before);
    EXPECT_EQ(test::permissions(PermissionHook::backupURL(settings)), 0600u);

    EXPECT_TRUE(PermissionHook::set(std::nullopt, settings));
    EXPECT_EQ(PermissionHook::state(app, settings), State::off);
    object = read();
    EXPECT_EQ(object["hooks"]["PermissionRequest"], json::array({json::parse(otherTool)}));
    EXPECT_EQ(object["env"]["TOKEN"], "secret");
    EXPECT_EQ(readText(PermissionHook::backupURL(settings)), before);
}

TEST_F(PermissionHookTest, AnotherCopyIsReplaced) {
    // An entry from another path reports elsewhere, and installing this path replaces it, leaving
    // one entry instead of two.
    EXPECT_TRUE(PermissionHook::set("/old/place/ulmar-kovel", settings));
    EXPECT_EQ(PermissionHook::state(app, settings), State::elsewhere);
    EXPECT_TRUE(PermissionHook::set(app, settings));
    EXPECT_EQ(PermissionHook::state(app, settings), State::on);
    EXPECT_EQ(read()["hooks"]["PermissionRequest"].size(), 1u);
}

// With no settings file there is nothing to back up, so no backup is made.
TEST_F(PermissionHookTest, AMissingFileIsCreatedWithoutABackup) {
    EXPECT_TRUE(PermissionHook::set(app, settings));
    EXPECT_EQ(read()["hooks"]["PermissionRequest"].size(), 1u);
    EXPECT_EQ(test::permissions(settings), 0600u);
    EXPECT_FALSE(fs::exists(PermissionHook::backupURL(settings)));

    // Removing the only entry removes the event and the empty hooks object.
    EXPECT_TRUE(PermissionHook::set(std::nullopt, settings));
    // The emptied event and hooks object are both dropped, leaving {}.
    EXPECT_EQ(read(), json::object());
}

TEST_F(PermissionHookTest, APathWithQuotesOrSpacesIsOneShellWord) {
    const std::string odd = "/Users/o'brien/My Apps/ulmar-kovel";
    // A single quote becomes '\'': close the quote, add an escaped quote, reopen.
    EXPECT_EQ(PermissionHook::command(odd),
              R"('/Users/o'\''brien/My Apps/ulmar-kovel' --permission-hook)");
    EXPECT_TRUE(PermissionHook::set(odd, settings));
    EXPECT_EQ(PermissionHook::state(odd, settings), State::on);
    // The shell reads the word back as the path.
    auto echoed =
        test::runProgram("/bin/sh", {"-c", "printf %s " + PermissionHook::command(odd)}, {}, "");
    EXPECT_EQ(echoed.output, odd + "--permission-hook");
}

TEST_F(PermissionHookTest, RecognisesOnlyItsOwnEntries) {
    struct Case {
        const char* entry;
        bool ours;
    };
    // An entry is ours when an item of its hooks array has a string command ending in a space and
    // --permission-hook. No space, extra words after it, a non-string command, a bare string item,
    // hooks as an object, or a top-level command do not count.
    const Case cases[] = {
        {R"({"hooks": [{"command": "'/a/ulmar-kovel' --permission-hook"}]})", true},
        {R"({"hooks": [{"command": "x"}, {"command": "/b/ulmar-kovel --permission-hook"}]})", true},
        {R"({"hooks": [{"command": "/b/ulmar-kovel--permission-hook"}]})", false},
        {R"({"hooks": [{"command": "/b/ulmar-kovel --permission-hook --verbose"}]})", false},
        {R"({"hooks": [{"command": 5}]})", false},
        {R"({"hooks": ["--permission-hook"]})", false},
        {R"({"hooks": {"command": "a --permission-hook"}})", false},
        {R"({"command": "a --permission-hook"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PermissionHook::isOurs(json::parse(c.entry)), c.ours) << c.entry;
}

// A JSON array, invalid JSON, or a folder at the settings path makes set fail. The state stays
// off, any file is left unchanged, and no backup is written.
TEST_F(PermissionHookTest, NeverChangesAFileItCannotTake) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a JSON array", [&] { write(R"([{"hooks": {}}])"); }},
        {"invalid JSON", [&] { write(R"({"hooks": )"); }},
        {"a folder", [&] { fs::create_directories(settings); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(home / ".claude");
        c.make();
        std::error_code ignored;
        // Text is read only from a regular file; in the folder case before stays empty and is
        // never compared.
        std::string before = fs::is_regular_file(settings, ignored) ? readText(settings) : "";
        EXPECT_FALSE(PermissionHook::set(app, settings)) << c.name;
        EXPECT_EQ(PermissionHook::state(app, settings), State::off) << c.name;
        if (fs::is_regular_file(settings, ignored)) {
            EXPECT_EQ(readText(settings), before) << c.name;
        }
        EXPECT_FALSE(fs::exists(PermissionHook::backupURL(settings))) << c.name;
    }
}

TEST_F(PermissionHookTest, EditsTheHooksObject) {
    // Removing leaves neither the number 1 nor the entry with an empty hooks list, and the emptied
    // PermissionRequest key is dropped while Stop stays.
    json broken = json::parse(R"({"PermissionRequest": [1, {"hooks": []}], "Stop": []})");
    EXPECT_EQ(PermissionHook::editedHooks(broken, std::nullopt), json::parse(R"({"Stop": []})"));
    json notAnObject = json::parse("[1]");
    // A hooks value that is not an object is replaced, so adding yields a PermissionRequest list
    // with one entry.
    EXPECT_EQ(PermissionHook::editedHooks(notAnObject, "c")["PermissionRequest"].size(), 1u);
}

TEST(PermissionHook, SettingsLiveInTheHomeFolder) {
    test::TempFolder home;
    // Runs in a child process so setting HOME does not leak into the test process; exit status 0
    // means the path matched.
    int status = test::runInChild([&] {
        setenv("HOME", home.path().c_str(), 1);
        return PermissionHook::settingsURL() == home / ".claude/settings.json" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}
