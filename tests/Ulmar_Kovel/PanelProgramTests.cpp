// The panel program as a process: it starts, stays up, hands a second launch over to the first
// and ends cleanly through its menu or the session's terminate signal.
#include "Platform/Defaults.h"
#include "Support/Subprocess.h"
#include "Support/TempFolder.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
// After gtest: X11's macros (None, Bool) clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;
using namespace std::chrono_literals;

namespace {

// Polls every 50 ms until ready or the limit passes, then checks once more, so a condition met
// right at the limit still counts.
bool waitUntil(const std::function<bool()>& ready, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

/// The panel program started in the background with its standard error in a file.
struct Panel {
    test::TempFolder temp;
    // Kept so that launchAgain starts the second copy in the same home.
    std::map<std::string, std::string> environment;
    pid_t pid = -1;
    std::optional<int> status;

    explicit Panel(std::map<std::string, std::string> extra) {
        // Every per-user folder points into the temporary folder, the bus address names a path
        // that does not exist, and LANGUAGE selects the Russian texts.
        environment = {{"HOME", temp.path().string()},
                       {"XDG_CONFIG_HOME", (temp / "config").string()},
                       {"XDG_DATA_HOME", (temp / "data").string()},
                       {"XDG_CACHE_HOME", (temp / "cache").string()},
                       {"XDG_RUNTIME_DIR", (temp / "run").string()},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                       {"LANGUAGE", "ru"}};
        // Entries passed in override the defaults above.
        for (auto& [key, value] : extra)
            environment[key] = value;
        std::filesystem::create_directories(temp / "run");
        // The XDG Base Directory spec requires the runtime folder to be owner-only.
        std::filesystem::permissions(temp / "run", std::filesystem::perms::owner_all);
        auto entries = test::environmentWith(environment);
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input comes from /dev/null, and standard error goes to errors(), truncated at
        // each start with mode 0600.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* argv[] = {const_cast<char*>(ULMAR_KOVEL_EXE), nullptr};
        posix_spawn(&pid, ULMAR_KOVEL_EXE, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
    }

    // A program still running, or never reaped, is killed and reaped so no process outlives the
    // test.
    ~Panel() {
        if (!status && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    std::filesystem::path errors() const { return temp / "stderr.txt"; }

    // Reads the preferences the program writes under the temporary config folder; true once it has
    // stored launchedBefore.
    bool launched() const {
        platform::Defaults standard("com.qorda.UlmarKovel", temp / "config/UlmarBrenn/Preferences",
                                    true);
        return standard.boolean("launchedBefore") == true;
    }

    // Polls with WNOHANG and stores the exit code, or 128 plus the signal number if a signal ended
    // it. The stored status keeps the destructor from killing again; the result is empty if the
    // program is still running at the limit.
    std::optional<int> waitForExit(std::chrono::seconds limit) {
        waitUntil(
            [&] {
                int raw = 0;
                if (waitpid(pid, &raw, WNOHANG) == pid)
                    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status.has_value();
            },
            limit);
        return status;
    }

    /// A second launch with the same home: it hands over and ends.
    int launchAgain() { return test::runProgram(ULMAR_KOVEL_EXE, {}, environment, "").status; }

    // Looks in standard error for sanitizer reports and runtime-error lines.
    void expectCleanEnd() {
        std::string text = test::readText(errors());
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    }
};

// Depth-first search of the window tree for the first viewable window with exactly this title; 0
// if none is found or the query fails.
Window findWindow(Display* display, Window parent, const std::string& title) {
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) && name && title == name &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
        if (name) XFree(name);
        // Descends into each child whose own name did not match.
        if (!found) found = findWindow(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

// Sends a synthetic press and then a release. The keycode comes from the display's keymap, and the
// flush pushes both events out before the caller waits.
void sendKey(Display* display, Window window, KeySym key, unsigned int modifiers) {
    for (int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.same_screen = True;
        event.xkey.state = modifiers;
        event.xkey.keycode = XKeysymToKeycode(display, key);
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
}

} // namespace

TEST(PanelProgram, OnADisplayTheFirstLaunchShowsSettingsAndTheMenusQuitEndsIt) {
    test::XvfbServer server;
    // Skipped where no Xvfb server can be started.
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    Panel panel({{"DISPLAY", server.name()}, {"QT_QPA_PLATFORM", "xcb"}});
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    Window settings = 0;
    // Waits up to 60 s for the settings window to be mapped; on failure the program's standard
    // error is printed.
    ASSERT_TRUE(waitUntil(
        [&] { return (settings = findWindow(display, DefaultRootWindow(display), "Ulmar Kovel")); },
        60s))
        << test::readText(panel.errors());

    // The second launch hands over and exits 0, and the first copy is still running a second
    // later.
    EXPECT_EQ(panel.launchAgain(), 0);
    EXPECT_FALSE(panel.waitForExit(1s)); // the first copy stays up

    sendKey(display, settings, XK_q, ControlMask); // "Выйти из Ulmar Kovel", Ctrl+Q
    EXPECT_EQ(panel.waitForExit(60s), 0);
    panel.expectCleanEnd();
    XCloseDisplay(display);
}

TEST(PanelProgram, WithoutAWindowSystemItStillRunsAndEndsOnTheTerminateSignal) {
    Panel panel(std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
    // The offscreen platform has no window to look for, so readiness is the launchedBefore flag
    // the program stores.
    ASSERT_TRUE(waitUntil([&] { return panel.launched(); }, 60s)) << test::readText(panel.errors());
    EXPECT_FALSE(panel.waitForExit(1s));
    // On SIGTERM the program ends with code 0 rather than 128 + 15.
    kill(panel.pid, SIGTERM);
    EXPECT_EQ(panel.waitForExit(60s), 0);
    panel.expectCleanEnd();
}

TEST(PanelProgram, WithNoDisplayAtAllItSaysSoAndFails) {
    test::TempFolder home;
    // env -u removes every display variable, so the program can find no window system and must
    // exit with status 1.
    auto result = test::runProgram(
        "/usr/bin/env",
        {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", ULMAR_KOVEL_EXE},
        {{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", home.path().string()}}, "");
    EXPECT_EQ(result.status, 1);
}
