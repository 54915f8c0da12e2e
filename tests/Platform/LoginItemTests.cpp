/*
 * Tests AutostartLoginItem, which writes a desktop entry into an autostart folder and reads its
 * status back from that file. The LoginItemTest fixture gives each test a fresh temporary folder.
 * desktopCommand parses an entry's Exec line back into program and arguments, to check what was
 * written.
 */
#include "Platform/LoginItem.h"

#include "Platform/Workspace.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ulmar;
using Status = platform::LoginItem::Status;

namespace {

// The program path contains a space, so the Exec line must quote it for desktopCommand to read it
// back whole.
struct LoginItemTest : ::testing::Test {
    test::TempFolder temp;
    platform::AutostartLoginItem item{temp / "autostart",
                                      "com.qorda.UlmarKovel",
                                      "/opt/Ulmar Kovel/ulmar-kovel",
                                      {"--login-item"}};
};

} // namespace

TEST_F(LoginItemTest, RegisteringWritesAnEntryThatStartsTheProgramWithOurArgument) {
    EXPECT_EQ(item.status(), Status::notRegistered);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), Status::enabled);
    auto command = platform::desktopCommand(item.entry());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, "/opt/Ulmar Kovel/ulmar-kovel");
    EXPECT_EQ(command->arguments, std::vector<std::string>{"--login-item"});

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), Status::notRegistered);
    // A second unregister with nothing left to remove still returns true.
    EXPECT_TRUE(item.unregisterItem()); // nothing left to remove is no failure
}

TEST_F(LoginItemTest, ProgramPathsWithQuotingCharactersSurviveTheEntry) {
    // Quote, dollar, backtick, backslash and percent all have meaning in an Exec line, yet each
    // path must parse back exactly.
    for (std::string program : {"/home/a \"b\"/c$d`e\\f/ulmar-kovel", "/tmp/100%/ulmar-kovel"}) {
        platform::AutostartLoginItem odd(temp / "autostart", "odd", program, {"--login-item"});
        ASSERT_TRUE(odd.registerItem()) << program;
        auto command = platform::desktopCommand(odd.entry());
        ASSERT_TRUE(command) << program;
        EXPECT_EQ(command->program, program);
    }
    platform::AutostartLoginItem broken(temp / "autostart", "broken", "/tmp/a\nExec=/bin/evil", {});
    // A newline in the path could start a new key line in the entry, so registration refuses it
    // and no entry appears.
    EXPECT_FALSE(broken.registerItem());
    EXPECT_EQ(broken.status(), Status::notRegistered);
}

TEST_F(LoginItemTest, AnEntryTheDesktopSwitchedOffIsNotRegistered) {
    // Either of these keys makes an existing entry count as not registered.
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        temp.write("autostart/com.qorda.UlmarKovel.desktop",
                   std::string("[Desktop Entry]\nType=Application\nExec=/x\n") + off + "\n");
        EXPECT_EQ(item.status(), Status::notRegistered) << off;
    }
}

TEST_F(LoginItemTest, FailuresLeaveTheStatusTrue) {
    platform::AutostartLoginItem unknown(temp / "autostart", "x", "", {});
    // An empty program path reads as notFound and cannot be registered.
    EXPECT_EQ(unknown.status(), Status::notFound);
    EXPECT_FALSE(unknown.registerItem());

    // A file where the autostart folder should be makes registration fail, and the status still
    // reads notRegistered.
    temp.write("autostart", "a file where the folder should be");
    EXPECT_FALSE(item.registerItem());
    EXPECT_EQ(item.status(), Status::notRegistered);
}
