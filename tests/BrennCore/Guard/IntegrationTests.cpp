/*
 * Checks that Integration derives its locations from HOME and the XDG variables, reading HOME
 * once. It also checks updateJSONFile, which reads a JSON object, runs the edit callback and
 * writes the result back. On the first edit it saves one backup beside the given path, with mode
 * 0600. It keeps the file's mode, creates a missing file with mode 0600 and writes through chains
 * of symlinks. For any file it cannot parse as an object or reach, it returns false without
 * calling the edit or touching anything.
 */
#include "BrennCore/Guard/Integration.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ulmar;
using test::readText;
using test::TempFolder;
namespace fs = std::filesystem;

namespace {

void addServer(nlohmann::json& object) {
    // operator[] creates the mcpServers object when it is missing, so this edit works on an empty
    // file too.
    object["mcpServers"]["ulmar-brenn"] = {{"command", "/x/ulmbrenn"}};
}

} // namespace

TEST(Integration, LocationsFollowTheHomeFolder) {
    TempFolder home;
    // The environment edits run inside the runInChild callback, which returns 0 only when every
    // location matches.
    int status = test::runInChild([&] {
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        // The CLI link sits under HOME/.local/bin even though XDG_DATA_HOME is set, while the
        // desktop config follows XDG_CONFIG_HOME.
        bool ok = Integration::home() == home.path() &&
                  Integration::cliLinkPath() == (home / ".local/bin/ulmbrenn").string() &&
                  Integration::claudeSettingsURL() == home / ".claude/settings.json" &&
                  Integration::claudeJSONURL() == home / ".claude.json" &&
                  Integration::claudeDesktopConfigURL() ==
                      home / "config/Claude/claude_desktop_config.json";
        // Changing HOME after the first lookups must not move the settings path, so the home
        // folder is read once and kept.
        setenv("HOME", "/elsewhere", 1);
        return ok && Integration::claudeSettingsURL() == home / ".claude/settings.json" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// The desktop program keeps its user data where Electron programs do: the configuration home.
TEST(Integration, DesktopConfigurationDefaultsToDotConfig) {
    TempFolder home;
    int status = test::runInChild([&] {
        setenv("HOME", home.path().c_str(), 1);
        // Without XDG_CONFIG_HOME the location falls back to HOME/.config.
        unsetenv("XDG_CONFIG_HOME");
        return Integration::claudeDesktopConfigURL() ==
                       home / ".config/Claude/claude_desktop_config.json"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(Integration, CreatesAMissingFilePrivately) {
    TempFolder temp;
    auto file = temp / "Claude/sub/claude_desktop_config.json";
    // The missing parent folders are created. The output is indented by two spaces with " : "
    // separators and a final newline. Nothing existed before, so no backup is written.
    EXPECT_TRUE(Integration::updateJSONFile(file, addServer));
    EXPECT_EQ(
        readText(file),
        "{\n  \"mcpServers\" : {\n    \"ulmar-brenn\" : {\n      \"command\" : \"/x/ulmbrenn\"\n"
        "    }\n  }\n}\n");
    EXPECT_EQ(test::permissions(file), 0600u);
    EXPECT_FALSE(fs::exists(file.string() + ".bak-ulmbrenn"));
}

TEST(Integration, EditsAnObjectKeepingItsPermissionsAndOneBackup) {
    TempFolder temp;
    auto file = temp.write("settings.json", R"({"theme":"dark","env":{"API_KEY":"k"}})");
    // A non-default mode, set so the test can show that the edit keeps it.
    chmod(file.c_str(), 0640);
    EXPECT_TRUE(Integration::updateJSONFile(file, addServer));
    auto object = nlohmann::json::parse(readText(file));
    EXPECT_EQ(object["theme"], "dark");
    EXPECT_EQ(object["env"]["API_KEY"], "k");
    EXPECT_EQ(object["mcpServers"]["ulmar-brenn"]["command"], "/x/ulmbrenn"); // no "\/"
    EXPECT_EQ(test::permissions(file), 0640u);
    auto backup = file.string() + ".bak-ulmbrenn";
    // The backup holds the original bytes unformatted, with mode 0600 whatever the original's
    // mode.
    EXPECT_EQ(readText(backup), R"({"theme":"dark","env":{"API_KEY":"k"}})");
    EXPECT_EQ(test::permissions(backup), 0600u);

    EXPECT_TRUE(Integration::updateJSONFile(file, [](nlohmann::json& o) { o.erase("theme"); }));
    // A second edit leaves the first backup in place, so it still shows the file before any edit.
    EXPECT_EQ(readText(backup), R"({"theme":"dark","env":{"API_KEY":"k"}})"); // made once
    EXPECT_FALSE(nlohmann::json::parse(readText(file)).contains("theme"));
}

// Dotfile managers keep settings as links, here a relative link to a link: the edit goes to
// the file at the end of the chain and both links stay.
TEST(Integration, WritesThroughLinks) {
    TempFolder temp;
    auto real = temp.write("dotfiles/claude/settings.json", R"({"theme":"dark"})");
    chmod(real.c_str(), 0640);
    fs::create_directories(temp / "home/.claude");
    // Chain: home/.claude/settings.json points to ../current.json, which points to
    // ../dotfiles/claude/settings.json. Each relative target resolves against its own link's
    // folder.
    fs::create_symlink("../dotfiles/claude/settings.json", temp / "home/current.json");
    auto file = temp / "home/.claude/settings.json";
    fs::create_symlink("../current.json", file);
    EXPECT_TRUE(Integration::updateJSONFile(file, addServer));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(temp / "home/current.json"));
    auto object = nlohmann::json::parse(readText(real));
    EXPECT_EQ(object["theme"], "dark");
    EXPECT_EQ(object["mcpServers"]["ulmar-brenn"]["command"], "/x/ulmbrenn");
    EXPECT_EQ(test::permissions(real), 0640u);
    EXPECT_EQ(readText(file.string() + ".bak-ulmbrenn"), R"({"theme":"dark"})")
        << "the backup beside the link, as before";
    // Only the settings file remains in the target's folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), {}), 1)
        << "no temporary file left beside the target";
    // A link to itself never resolves, so the update fails.
    fs::create_symlink("loop.json", temp / "home/loop.json");
    EXPECT_FALSE(Integration::updateJSONFile(temp / "home/loop.json", addServer));
}

TEST(Integration, NeverReplacesAFileItCannotTake) {
    TempFolder temp;
    struct Case {
        const char* name;
        std::function<fs::path()> make;
    };
    // These cases cover text that is not JSON, JSON that is not an object, a folder, a dangling
    // link, and a parent that is a regular file.
    const Case cases[] = {
        {"invalid JSON", [&] { return temp.write("a/settings.json", "{\"hooks\": "); }},
        {"a JSON array", [&] { return temp.write("b/settings.json", "[1, 2]"); }},
        {"a JSON text", [&] { return temp.write("c/settings.json", "\"text\""); }},
        {"a folder in its place",
         [&] {
             fs::create_directories(temp / "d/settings.json");
             return temp / "d/settings.json";
         }},
        {"a link to nowhere",
         [&] {
             fs::create_directories(temp / "e");
             fs::create_symlink(temp / "e/missing.json", temp / "e/settings.json");
             return temp / "e/settings.json";
         }},
        {"below a file", [&] { return temp.write("f/file", "x") / "settings.json"; }},
    };
    for (const auto& c : cases) {
        fs::path file = c.make();
        std::error_code ignored;
        // Only a regular file has contents to compare afterwards; the other cases get an empty
        // string.
        auto before = fs::is_regular_file(file, ignored) ? readText(file) : std::string();
        bool edited = false;
        // The callback records whether it ran; refusal must come before any edit.
        EXPECT_FALSE(Integration::updateJSONFile(file, [&](nlohmann::json&) { edited = true; }))
            << c.name;
        EXPECT_FALSE(edited) << c.name;
        if (fs::is_regular_file(file, ignored)) {
            EXPECT_EQ(readText(file), before) << c.name;
        }
        EXPECT_FALSE(fs::exists(file.string() + ".bak-ulmbrenn", ignored)) << c.name;
    }
    // The dangling link and the folder are left as they were.
    EXPECT_TRUE(fs::is_symlink(temp / "e/settings.json"));
    EXPECT_TRUE(fs::is_directory(temp / "d/settings.json"));
}
