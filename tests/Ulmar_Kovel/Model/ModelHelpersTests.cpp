/*
 * Tests the helper that decides from a power-supply folder whether the machine runs on battery. It
 * also tests the helper that finds the absolute executable path a permission hook should name, and
 * how PermissionHook::connect treats that path. batteryWith builds a fake power-supply tree in a
 * temporary folder, one subfolder per supply with one-line type, online, status and scope files,
 * and passes it to onBattery. The hook tests use a fake proc tree for chosen pids and the real one
 * for this process.
 */
#include "Ulmar_Kovel/Model/ModelHelpers.h"

#include "SessionCore/Permissions/PermissionHook.h"
#include "Support/FakeProc.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

namespace fs = std::filesystem;

// One power supply. A null field means that file is not written.
struct Supply {
    const char* name;
    const char* type;
    const char* online;
    const char* status;
    const char* scope;
};

bool batteryWith(std::vector<Supply> supplies) {
    test::TempFolder folder;
    for (const auto& s : supplies) {
        std::string base = std::string(s.name) + "/";
        folder.write(base + "type", std::string(s.type) + "\n");
        if (s.online) folder.write(base + "online", std::string(s.online) + "\n");
        if (s.status) folder.write(base + "status", std::string(s.status) + "\n");
        if (s.scope) folder.write(base + "scope", std::string(s.scope) + "\n");
    }
    // Ensures the folder exists even with no supplies, so the empty case tests an empty folder
    // rather than a missing one.
    fs::create_directories(folder.path());
    return onBattery(folder.path());
}

TEST(ModelHelpers, OnBattery) {
    EXPECT_FALSE(batteryWith({})); // a desktop without a battery
    EXPECT_FALSE(onBattery("/nonexistent/power_supply"));
    // Only this case reads as on battery: mains offline and the battery discharging. The cases
    // after it bring mains online, add an online USB source, or set the battery charging.
    EXPECT_TRUE(batteryWith({{"AC", "Mains", "0", nullptr, nullptr},
                             {"BAT0", "Battery", nullptr, "Discharging", nullptr}}));
    EXPECT_FALSE(batteryWith({{"AC", "Mains", "1", nullptr, nullptr},
                              {"BAT0", "Battery", nullptr, "Discharging", nullptr}}));
    EXPECT_FALSE(batteryWith({{"ucsi-source-psy", "USB", "1", nullptr, nullptr},
                              {"BAT0", "Battery", nullptr, "Discharging", nullptr}}));
    EXPECT_FALSE(batteryWith({{"AC", "Mains", "0", nullptr, nullptr},
                              {"BAT0", "Battery", nullptr, "Charging", nullptr}}));
    // A mouse's battery and a UPS are not the machine's source of power.
    EXPECT_FALSE(batteryWith({{"hidpp_battery_0", "Battery", nullptr, "Discharging", "Device"}}));
    EXPECT_FALSE(batteryWith({{"ups", "UPS", "1", "Discharging", nullptr}}));
}

TEST(ModelHelpers, HookExecutableIsTheResolvedPathOfTheRunningProgram) {
    test::TempFolder folder;
    test::FakeProc proc(folder / "proc");
    auto entry = [](pid_t pid, std::optional<std::string> exe) {
        test::FakeProc::Entry e;
        e.pid = pid;
        e.name = "ulmar-kovel";
        e.exe = std::move(exe);
        return e;
    };
    proc.add(entry(10, "/opt/Ulmar Kovel/ulmar-kovel"));
    // A deleted executable's path is kept with the deletion suffix removed. A bare name (pid 12),
    // no exe (pid 13) or an unknown pid (99) gives nullopt.
    proc.add(entry(11, "/opt/kovel/ulmar-kovel (deleted)"));
    proc.add(entry(12, "ulmar-kovel"));
    proc.add(entry(13, std::nullopt));
    platform::ProcessInfo processes(proc.root());
    EXPECT_EQ(hookExecutablePath(processes, 10), "/opt/Ulmar Kovel/ulmar-kovel");
    EXPECT_EQ(hookExecutablePath(processes, 11), "/opt/kovel/ulmar-kovel");
    EXPECT_EQ(hookExecutablePath(processes, 12), std::nullopt);
    EXPECT_EQ(hookExecutablePath(processes, 13), std::nullopt);
    EXPECT_EQ(hookExecutablePath(processes, 99), std::nullopt);

    // This test program, however it was started.
    auto self = hookExecutablePath();
    ASSERT_TRUE(self.has_value());
    // Compared against the canonical /proc/self/exe, so links in the way the test was started do
    // not matter.
    EXPECT_EQ(fs::path(*self), fs::canonical("/proc/self/exe"));
}

TEST(ModelHelpers, ConnectingTheHookWithoutAnAbsolutePathFailsAndWritesNothing) {
    test::TempFolder folder;
    fs::path settings = folder / ".claude" / "settings.json";
    folder.write(".claude/settings.json", "{\"model\": \"x\"}");
    // No path, or a bare program name, is refused, and the settings file keeps its exact text.
    EXPECT_FALSE(PermissionHook::connect(std::nullopt, settings));
    EXPECT_FALSE(PermissionHook::connect("ulmar-kovel", settings));
    EXPECT_EQ(test::readText(settings), "{\"model\": \"x\"}");
    // An absolute path connects, and state then reads back on for that same path.
    EXPECT_TRUE(PermissionHook::connect("/opt/kovel/ulmar-kovel", settings));
    EXPECT_EQ(PermissionHook::state("/opt/kovel/ulmar-kovel", settings), PermissionHook::State::on);
}

} // namespace
} // namespace ulmar
