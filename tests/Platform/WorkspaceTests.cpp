/*
 * Tests LinuxWorkspace and the free functions desktopCommand and displayName against desktop-entry
 * files written into temp folders. ScopedEnv points the XDG data folders and DISPLAY at test
 * values for one scope, so lookups see only the files each test writes. Launching uses a private
 * copy of sleep. Activation runs on an Xvfb server where the test owns a window, and that test
 * skips without Xvfb.
 */
#include "Platform/Workspace.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/Xvfb.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
// After gtest: X11's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace ulmar;
using platform::desktopCommand;
using test::ScopedEnv;

namespace {

// Builds a minimal application entry with the given Exec line and the Name that %c expands to.
std::string entry(const std::string& exec) {
    return "[Desktop Entry]\nType=Application\nName=Vesko App\nExec=" + exec + "\n";
}

} // namespace

TEST(Workspace, ReadsTheCommandOfADesktopEntry) {
    test::TempFolder temp;
    struct Case {
        const char* exec;
        std::vector<std::string> words; // program first; empty: refused
    };
    // %U is dropped, %c becomes the entry's Name and %% a literal percent. Quotes group words and
    // allow escaped quotes inside, while the \s escape yields the separate words vesko and x. An
    // unclosed quote or an empty Exec is refused.
    const Case cases[] = {
        {"/opt/vesko/vesko --from-brenn", {"/opt/vesko/vesko", "--from-brenn"}},
        {"vesko %U", {"vesko"}},
        {"vesko --name=%c", {"vesko", "--name=Vesko App"}},
        {"\"/opt/my apps/vesko\" \"a \\\"quoted\\\" word\"",
         {"/opt/my apps/vesko", "a \"quoted\" word"}},
        {"vesko 100%%", {"vesko", "100%"}},
        {"vesko\\sx", {"vesko", "x"}},
        {"\"unclosed", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case, so every case reads only its own Exec.
        auto file = temp.write("app.desktop", entry(c.exec));
        auto command = desktopCommand(file);
        if (c.words.empty()) {
            EXPECT_FALSE(command) << c.exec;
            continue;
        }
        ASSERT_TRUE(command) << c.exec;
        EXPECT_EQ(command->program, c.words[0]) << c.exec;
        EXPECT_EQ(command->arguments, std::vector<std::string>(c.words.begin() + 1, c.words.end()))
            << c.exec;
    }
    // The file has only a Desktop Action group and no Desktop Entry group, so its Exec is not
    // used.
    auto other = temp.write("other.desktop", "[Desktop Action x]\nExec=nope\n");
    EXPECT_FALSE(desktopCommand(other));
}

TEST(Workspace, FindsAndRunsAnApplicationByItsIdentifier) {
    test::TempFolder temp;
    // Both XDG variables point into the temp folder, so no real entry on the machine can match.
    ScopedEnv data("XDG_DATA_HOME", (temp / "data").string());
    ScopedEnv dirs("XDG_DATA_DIRS", (temp / "system").string());
    // A program of its own, so that no other process runs the same executable.
    std::filesystem::create_directories(temp / "bin");
    std::filesystem::copy_file("/bin/sleep", temp / "bin/vesko");
    temp.write("system/applications/com.qorda.UlmarBrenn.desktop",
               entry((temp / "bin/vesko").string() + " 30"));

    platform::LinuxWorkspace workspace;
    EXPECT_EQ(workspace.applicationLocation("com.qorda.UlmarBrenn"),
              temp / "system/applications/com.qorda.UlmarBrenn.desktop");
    // An identifier that climbs out of the applications folder is refused, as is one with no file.
    EXPECT_FALSE(workspace.applicationLocation("../com.qorda.UlmarBrenn"));
    EXPECT_FALSE(workspace.applicationLocation("com.example.Missing"));
    // Nothing runs the copied program yet.
    EXPECT_FALSE(workspace.runningApplication("com.qorda.UlmarBrenn"));

    // The user's own entry comes first.
    temp.write("data/applications/com.qorda.UlmarBrenn.desktop",
               entry((temp / "bin/vesko").string() + " 30"));
    auto location = workspace.applicationLocation("com.qorda.UlmarBrenn");
    EXPECT_EQ(location, temp / "data/applications/com.qorda.UlmarBrenn.desktop");

    // The test expects the completion to have reported success by the time openApplication
    // returns.
    bool launched = false;
    workspace.openApplication(*location, [&](bool ok) { launched = ok; });
    EXPECT_TRUE(launched);
    std::optional<pid_t> running;
    // Polls up to 250 times at 20 ms each, about five seconds, for the launched process to show up
    // under the application's identifier.
    for (int i = 0; i < 250 && !running; ++i) {
        running = workspace.runningApplication("com.qorda.UlmarBrenn");
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(running);
    // Otherwise the sleep of 30 seconds would outlive the test.
    kill(*running, SIGKILL);

    // Exec names a program that does not exist, so the completion must report false.
    temp.write("data/applications/com.example.Broken.desktop", entry("/nonexistent/app"));
    workspace.openApplication(temp / "data/applications/com.example.Broken.desktop",
                              [&](bool ok) { launched = ok; });
    EXPECT_FALSE(launched);
}

TEST(Workspace, WithoutADisplayNothingIsActivated) {
    // An empty DISPLAY leaves no X display to connect to.
    ScopedEnv display("DISPLAY", "");
    platform::LinuxWorkspace workspace;
    // Without a display the test's own process is not reported as regular and cannot be activated.
    EXPECT_EQ(workspace.isRegularApplication(getpid()), false);
    EXPECT_FALSE(workspace.activate(getpid()));
    EXPECT_FALSE(workspace.isRegularApplication(999999999));
    workspace.beep(); // no bell to ring, and no failure either
}

TEST(Workspace, ActivatesTheWindowsOfAProcessOnTheDisplay) {
    test::XvfbServer server;
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    std::string name = server.name();
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    // Xlib takes format-32 property data as an array of long, so the PID is stored as unsigned
    // long rather than pid_t.
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    // Mapping and syncing first make the window and its PID visible to the connection the
    // workspace opens later.
    XMapWindow(display, window);
    XSync(display, False);

    {
        ScopedEnv env("DISPLAY", name);
        platform::LinuxWorkspace workspace;
        // The test process owns a window on this display and its parent owns none, so only the
        // test process is regular and can be activated.
        EXPECT_EQ(workspace.isRegularApplication(getpid()), true);
        EXPECT_EQ(workspace.isRegularApplication(getppid()), false);
        EXPECT_TRUE(workspace.activate(getpid()));
        EXPECT_FALSE(workspace.activate(getppid()));
        workspace.beep();
    }
    // Checked after the workspace's scope has ended: activation must have left the input focus on
    // the test's window.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, window);

    XCloseDisplay(display);
}

TEST(Workspace, DisplayNameOfAnApplication) {
    test::TempFolder temp;
    auto named = temp.write("named.desktop", "[Desktop Entry]\nName=Vesko App\nExec=vesko\n");
    auto nameless = temp.write("org.example.Tool.desktop", "[Desktop Entry]\nExec=tool\n");
    // The Name key comes first, and without one the file name without .desktop is used. A missing
    // entry file gives nullopt.
    EXPECT_EQ(platform::displayName(named), "Vesko App");
    EXPECT_EQ(platform::displayName(nameless), "org.example.Tool");
    EXPECT_EQ(platform::displayName(temp / "gone.desktop"), std::nullopt);
    // Other paths yield their last component, with a trailing slash ignored.
    EXPECT_EQ(platform::displayName("/opt/Ulmar Vesko.app"), "Ulmar Vesko.app");
    EXPECT_EQ(platform::displayName("/opt/Ulmar Vesko.app/"), "Ulmar Vesko.app");
}
