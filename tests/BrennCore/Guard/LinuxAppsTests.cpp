/*
 * Writes a fake /proc in which each entry has pid, parent, uid, executable, name, arguments and
 * control-group path. It reads that through platform::ProcessInfo and ProcessTable into readings,
 * then classifies them against a small list of desktop entries. The cases show Linux facts
 * standing in for the rules: control-group slice and application unit, uid, install path and
 * desktop entry. A second test checks how unitApplication takes an application id from a
 * control-group path.
 */
#include "BrennCore/Guard/Classifier.h"
#include "BrennCore/Guard/LinuxApps.h"

#include "Support/FakeProc.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace ulmar;
using Category = ProcessCategory;
using test::FakeProc;

namespace {

// Control group of the user's service manager for uid 1000; application units live below it in
// app.slice.
const std::string userUnits = "/user.slice/user-1000.slice/user@1000.service";

FakeProc::Entry process(pid_t pid, pid_t ppid, const std::string& exe,
                        const std::string& controlGroup, uid_t uid = getuid()) {
    FakeProc::Entry e;
    e.pid = pid;
    e.ppid = ppid;
    e.uid = uid;
    e.exe = exe;
    // The name is the basename cut to 15 characters, like the kernel's command name:
    // "chrome_crashpad_handler" becomes "chrome_crashpad". If the path had no '/', npos + 1 wraps
    // to 0 and the whole path is kept.
    e.name = exe.substr(exe.rfind('/') + 1).substr(0, 15);
    e.arguments = std::vector<std::string>{exe};
    e.controlGroup = controlGroup;
    return e;
}

} // namespace

// Each rule of the classifier as Linux shows it, read from a fake /proc with control groups.
TEST(LinuxApps, ClassifiesByLinuxFacts) {
    test::TempFolder temp;
    FakeProc proc(temp / "proc");
    const std::string session = "/user.slice/user-1000.slice/session-2.scope";
    const std::string apps = userUnits + "/app.slice/";
    // pid 1 runs as root (uid 0) in init.scope; pid 100 is the user's service manager in its own
    // init.scope.
    proc.add(process(1, 0, "/usr/lib/systemd/systemd", "/init.scope", 0));
    proc.add(process(100, 1, "/usr/lib/systemd/systemd", userUnits + "/init.scope"));
    proc.add(process(150, 100, "/usr/bin/bash", apps + "app-org.gnome.Terminal.slice/vte-1.scope"));
    proc.add(process(200, 150, "/home/u/.local/bin/claude", session));
    proc.add(process(201, 100, "/usr/bin/make", session)); // adopted by the service manager
    proc.add(process(202, 150, "/usr/bin/gcc", session));
    proc.add(process(203, 100, "/usr/libexec/gvfsd", apps + "gvfs-daemon.service"));
    proc.add(process(204, 1, "/home/u/bin/job", "/system.slice/cron.service"));
    // A uid one above the test's own belongs to another user.
    proc.add(process(205, 1, "/home/x/bin/tool", "/user.slice/user-1001.slice", getuid() + 1));
    // A unit name writes '-' as \x2d, so this unit names the same application id as the first
    // desktop entry.
    proc.add(process(206, 100, "/opt/Claude/claude-desktop",
                     apps + "app-gnome-com.anthropic.claude\\x2ddesktop-4242.scope"));
    proc.add(process(207, 206, "/opt/Claude/chrome_crashpad_handler",
                     apps + "app-gnome-com.anthropic.claude\\x2ddesktop-4242.scope"));
    proc.add(process(208, 100, "/usr/lib/firefox-esr/firefox-esr",
                     apps + "app-gnome-firefox\\x2desr-77.scope"));
    proc.add(process(209, 100, "/tmp/.mount_LM-StuAbC123/lm-studio", session));
    proc.add(process(210, 100, "/snap/chatgpt/12/usr/bin/chatgpt", session));
    proc.add(process(211, 100, "/var/lib/flatpak/app/ai.zed.Zed/x86_64/stable/1/files/bin/zed",
                     apps + "app-flatpak-ai.zed.Zed-99.scope"));
    proc.add(process(212, 100, "/opt/cursor/cursor", session));
    proc.add(process(213, 150, "/home/u/bin/tool", session));

    platform::ProcessInfo kernel(proc.root());
    ManualClock clock{Date{1'800'000'000}};
    ProcessTable table(kernel, temp / "hung-v2.json", clock);
    auto readings = table.read(10);
    // Each entry gives an application id, its .desktop file, a display name and a program path.
    // pid 206 runs from a different path than its entry lists, so it can only match through its
    // unit. pid 212 sits in a session scope and matches through its program path.
    LinuxApps desktop({
        {"com.anthropic.claude-desktop",
         "/usr/share/applications/com.anthropic.claude-desktop.desktop", "Claude",
         "/usr/bin/claude-desktop"},
        {"firefox-esr", "/usr/share/applications/firefox-esr.desktop", "Firefox ESR",
         "/usr/lib/firefox-esr/firefox-esr"},
        {"cursor", "/usr/share/applications/cursor.desktop", "Cursor", "/opt/cursor/cursor"},
    });
    // Own pid 999999 is not in the fake /proc, so no process becomes infra through the
    // classifier's own lineage.
    Classifier classifier(BrennConfig{}, readings, 999999, {}, desktop);

    struct Case {
        const char* name;
        std::int32_t pid;
        std::optional<std::int32_t> remembered;
        Classifier::Result expected;
    };
    const Case cases[] = {
        {"pid 1", 1, {}, {Category::system, {}, false}},
        {"the user's service manager", 100, {}, {Category::system, {}, false}},
        {"a shell in a terminal", 150, {}, {Category::userApp, {}, false}},
        {"an agent", 200, {}, {Category::aiAgent, {}, false}},
        {"adopted by the service manager, agent alive", 201, 200, {Category::aiTask, 200, false}},
        {"adopted by the service manager, agent gone", 201, 777, {Category::aiTask, 777, true}},
        {"the user's compiler in /usr/bin", 202, {}, {Category::userApp, {}, false}},
        {"a helper in /usr/libexec", 203, {}, {Category::system, {}, false}},
        {"in system.slice", 204, {}, {Category::system, {}, false}},
        {"another user's", 205, {}, {Category::system, {}, false}},
        {"AI desktop program by its unit", 206, {}, {Category::aiAgent, {}, false}},
        {"its helper in the same unit", 207, {}, {Category::aiAgent, {}, false}},
        {"a browser in /usr/lib by its unit", 208, {}, {Category::userApp, {}, false}},
        {"AppImage", 209, {}, {Category::aiAgent, {}, false}},
        {"Snap", 210, {}, {Category::aiAgent, {}, false}},
        {"Flatpak", 211, {}, {Category::aiAgent, {}, false}},
        {"program of a desktop entry", 212, {}, {Category::aiAgent, {}, false}},
        {"a user's own tool", 213, {}, {Category::userApp, {}, false}},
    };
    for (const auto& c : cases) {
        // ASSERT stops the case before at() would throw on a pid the table did not read.
        ASSERT_TRUE(readings.count(c.pid)) << c.name;
        EXPECT_EQ(classifier.classify(readings.at(c.pid), c.remembered), c.expected) << c.name;
    }
    // owningBundle gives the .desktop file for a unit match and the /snap/<name> folder for a snap
    // path. A plain home tool gets nothing.
    EXPECT_EQ(Classifier::owningBundle(readings.at(208), readings, desktop),
              "/usr/share/applications/firefox-esr.desktop");
    EXPECT_EQ(Classifier::owningBundle(readings.at(210), readings, desktop), "/snap/chatgpt");
    EXPECT_EQ(Classifier::owningBundle(readings.at(213), readings, desktop), std::nullopt);
}

TEST(LinuxApps, ApplicationUnitsNameTheirApplication) {
    // The id sits between "app-", an optional launcher prefix such as gnome, kde or flatpak, and
    // the trailing -number or @number. An escaped \x2d becomes '-', and groups nested below the
    // unit still count. A slice, anything outside the user's app.slice, a session scope and empty
    // text give nothing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {userUnits + "/app.slice/app-firefox-1234.scope", "firefox"},
        {userUnits + "/app.slice/app-gnome-org.gnome.Nautilus@12.service", "org.gnome.Nautilus"},
        {userUnits + "/app.slice/app-kde-org.kde.kate-9.scope", "org.kde.kate"},
        {userUnits + "/app.slice/app-flatpak-com.x.Chat-1.scope/sub", "com.x.Chat"},
        {userUnits + "/app.slice/app-gnome-lm\\x2dstudio-5.scope", "lm-studio"},
        {userUnits + "/app.slice/app-org.gnome.Terminal.slice/vte-spawn-1.scope", std::nullopt},
        {"/system.slice/app-x-1.scope", std::nullopt},
        {"/user.slice/user-1000.slice/session-2.scope", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [group, id] : cases)
        EXPECT_EQ(LinuxApps::unitApplication(group), id) << group;
}
