/*
 * Checks how power sources become descriptions keyed by property names: sysfs-style power_supply
 * folders built in a temporary tree, UPower devices from python-dbusmock on a private system bus,
 * and a real NUT driver and server started as child processes. Helpers build supply folders, spawn
 * and stop child process groups, pick a free loopback port and read typed values out of a
 * description. The tests also check the shutdown policy text made from low-charge and low-runtime
 * thresholds, and that an unreachable server gives empty results.
 */
#include "Platform/PowerSources.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestBus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ulmar::platform {
namespace power_sources_tests {

namespace fs = std::filesystem;

/// Writes one supply of a power_supply tree: a folder of one-line attribute files.
void supply(const test::TempFolder& root, const std::string& name,
            const std::map<std::string, std::string>& attributes) {
    for (const auto& [key, value] : attributes)
        root.write(name + "/" + key, value + "\n");
}

/// A child process in its own group, stopped with the test.
class Child {
public:
    // argv[0] must be a full path, since posix_spawn does not search PATH. The child gets this
    // process's whole environment with env appended after it.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> all;
        for (char** e = environ; *e; ++e)
            all.emplace_back(*e);
        all.insert(all.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : all)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Process group 0 puts the child in a new group whose id is its own pid, so the destructor
        // can signal it together with anything it starts.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output and error go to /dev/null so the daemons' chatter does not mix into the
        // test log.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // On failure pid_ stays -1, and the destructor then signals nothing.
        if (posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    ~Child() {
        if (pid_ <= 0) return;
        // A negative pid signals the whole group. The loop below gives it up to 200 × 10 ms = 2 s
        // to exit before SIGKILL and a blocking wait reap it.
        kill(-pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Binding to port 0 (sin_port is zeroed by the value-initialised address) lets the kernel choose
// an unused loopback port. The socket is closed at once so a server can then listen on that
// number.
std::uint16_t freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Returns a default T when the key is missing or holds another type, so a failed lookup shows up
// as a failed comparison, not an exception.
template <class T> T valueAt(const PowerDescription& d, const std::string& key) {
    auto it = d.find(key);
    if (it == d.end() || !std::holds_alternative<T>(it->second)) return T{};
    return std::get<T>(it->second);
}

TEST(PowerSources, SupplyTrees) {
    struct Case {
        const char* name;
        std::map<std::string, std::map<std::string, std::string>> supplies;
        std::vector<PowerDescription> expected;
    };
    // The mains entries and the mouse battery (scope Device) never appear in the expected lists.
    // Only the system battery yields a description.
    const std::map<std::string, std::string> mainsOff{{"type", "Mains"}, {"online", "0"}};
    const std::map<std::string, std::string> mainsOn{{"type", "Mains"}, {"online", "1"}};
    const std::map<std::string, std::string> mouse{
        {"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}, {"status", "Discharging"}};
    std::vector<Case> cases{
        {"laptop on battery",
         {{"AC", mainsOff},
          {"BAT0",
           {{"type", "Battery"},
            {"capacity", "57"},
            {"status", "Discharging"},
            {"energy_now", "30000000"},
            {"power_now", "12000000"},
            {"model_name", "5B10W138"},
            {"present", "1"}}},
          {"hidpp_battery_0", mouse}},
         {{{"Type", std::string("InternalBattery")},
           {"Is Present", true},
           {"Current Capacity", std::int64_t{57}},
           {"Max Capacity", std::int64_t{100}},
           {"Name", std::string("5B10W138")},
           {"Power Source State", std::string("Battery Power")},
           {"Is Charging", false},
           {"Time to Empty", std::int64_t{150}}}}},
        {"laptop charging",
         {{"ADP1", mainsOn},
          {"BAT1",
           {{"type", "Battery"},
            {"capacity", "80"},
            {"status", "Charging"},
            {"time_to_empty_now", "0"},
            {"model_name", "X"}}}},
         {{{"Type", std::string("InternalBattery")},
           {"Is Present", true},
           {"Current Capacity", std::int64_t{80}},
           {"Max Capacity", std::int64_t{100}},
           {"Name", std::string("X")},
           {"Power Source State", std::string("AC Power")},
           {"Is Charging", true}}}},
        {"desktop", {{"AC", mainsOn}, {"hidpp_battery_0", mouse}}, {}},
    };
    for (const auto& c : cases) {
        test::TempFolder root;
        for (const auto& [name, attributes] : c.supplies)
            supply(root, name, attributes);
        // Each case gets a fresh TempFolder, so supplies from one case never leak into the next.
        EXPECT_EQ(powerSupplyDescriptions(root.path()), c.expected) << c.name;
    }
    EXPECT_TRUE(powerSupplyDescriptions("/nonexistent/power_supply").empty());
}

TEST(PowerSources, PolicyLinesFromThresholds) {
    EXPECT_EQ(policyLines(20, 300), "haltlevel on 20\nhaltremain on 5\n");
    EXPECT_EQ(policyLines(std::nullopt, 119), "haltremain on 1\n");
    EXPECT_EQ(policyLines(std::nullopt, std::nullopt), "");
}

TEST(PowerSources, UPowerUPSOnAPrivateSystemBus) {
    test::TestBus bus;
    test::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    // dbusmock finds the private bus through DBUS_SYSTEM_BUS_ADDRESS, which the ScopedEnv above
    // sets for this process and so for the child.
    Child mock({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "upower"});
    ASSERT_GT(mock.pid(), 0);
    auto connection = sdbus::createSystemBusConnection();
    auto upower =
        sdbus::createProxy(*connection, "org.freedesktop.UPower", "/org/freedesktop/UPower");
    std::string device; // the stand-in answers with the path as text
    // Calls fail until the mock owns its name; retrying 500 × 20 ms allows about 10 s for it to
    // start.
    for (int i = 0; i < 500; ++i) {
        try {
            upower->callMethod("AddDischargingBattery")
                .onInterface("org.freedesktop.DBus.Mock")
                .withArguments(std::string("ups_hiddev0"), std::string("Back-UPS ES 700"), 64.0,
                               std::int64_t{1500})
                .storeResultsTo(device);
            break;
        } catch (const sdbus::Error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_FALSE(device.empty()) << "the UPower stand-in did not start";
    std::map<std::string, sdbus::Variant> properties{{"Type", sdbus::Variant(std::uint32_t{3})}};
    upower->callMethod("SetDeviceProperties")
        .onInterface("org.freedesktop.DBus.Mock")
        .withArguments(sdbus::ObjectPath(device), properties);

    test::TempFolder none;
    // The supply tree is an empty folder, so the single expected description can only come from
    // the bus.
    auto sources = makeSystemPowerSources({none.path(), true, "", 0, 2});
    PowerDescription expected{{"Type", std::string("UPS")},
                              {"Is Present", true},
                              {"Name", std::string("Back-UPS ES 700")},
                              {"Current Capacity", std::int64_t{64}},
                              {"Max Capacity", std::int64_t{100}},
                              {"Power Source State", std::string("Battery Power")},
                              {"Is Charging", false},
                              {"Time to Empty", std::int64_t{25}}};
    EXPECT_EQ(sources->descriptions(), std::vector<PowerDescription>{expected});
    EXPECT_EQ(sources->policyText(1), "");
}

TEST(PowerSources, NutServerForReal) {
    test::TempFolder conf;
    std::uint16_t port = freePort();
    conf.write("nut.conf", "MODE=standalone\n");
    conf.write("ups.conf", "[office]\n    driver = dummy-ups\n    port = office.dev\n");
    conf.write("upsd.conf", "LISTEN 127.0.0.1 " + std::to_string(port) + "\n");
    conf.write("upsd.users", "");
    // upsd.users is left empty and readable and writable only by its owner.
    fs::permissions(conf / "upsd.users", fs::perms::owner_read | fs::perms::owner_write);
    const std::string online = "battery.charge: 87\nbattery.charge.low: 20\n"
                               "battery.runtime: 1830\nbattery.runtime.low: 330\n"
                               "ups.model: Eaton 5E\nups.status: OL CHRG\nups.realpower: 350\n"
                               "ups.power: 400\nups.load: 40\nups.realpower.nominal: 900\n";
    // The dummy driver reads the UPS values from this file, which is why rewriting it later
    // changes what the server reports.
    conf.write("office.dev", online);
    fs::create_directories(conf / "state");
    std::vector<std::string> env{"NUT_CONFPATH=" + conf.path().string(),
                                 "NUT_STATEPATH=" + (conf / "state").string()};
    // As root the driver would switch to the user nut, who cannot reach the private state.
    std::vector<std::string> user;
    if (geteuid() == 0) user = {"-u", "root"};
    auto with = [&](std::vector<std::string> argv) {
        argv.insert(argv.end(), user.begin(), user.end());
        return argv;
    };
    // Both daemons find the temporary configuration and state folders through the NUT_CONFPATH and
    // NUT_STATEPATH values in env.
    Child driver(with({"/lib/nut/dummy-ups", "-a", "office"}), env);
    Child server(with({"/lib/nut/upsd", "-F"}), env);

    test::TempFolder none;
    auto sources = makeSystemPowerSources({none.path(), false, "127.0.0.1", port, 2});
    // Polls up to 300 × 50 ms = 15 s for one description in the wanted state with the file's
    // charge of 87. Otherwise it returns an empty list, which the assertions after it report.
    auto waitFor = [&](const std::string& state) {
        for (int i = 0; i < 300; ++i) {
            auto d = sources->descriptions();
            // Until the driver has read its file the server has nothing to tell.
            if (d.size() == 1 && valueAt<std::string>(d[0], "Power Source State") == state &&
                valueAt<std::int64_t>(d[0], "Current Capacity") == 87)
                return d;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::vector<PowerDescription>{};
    };
    auto d = waitFor("AC Power");
    ASSERT_EQ(d.size(), 1u) << "the NUT server did not answer";
    EXPECT_EQ(valueAt<std::string>(d[0], "Type"), "UPS");
    EXPECT_EQ(valueAt<std::string>(d[0], "Name"), "Eaton 5E");
    EXPECT_EQ(valueAt<std::int64_t>(d[0], "Current Capacity"), 87);
    EXPECT_TRUE(valueAt<bool>(d[0], "Is Charging"));
    // battery.runtime of 1830 s gives 30 minutes, rounded down from 30.5.
    EXPECT_EQ(valueAt<std::int64_t>(d[0], "Time to Empty"), 30);

    // battery.charge.low 20 and battery.runtime.low 330 s give the same lines as policyLines(20,
    // 330): 330 s rounds down to 5 minutes.
    EXPECT_EQ(sources->policyText(2), "haltlevel on 20\nhaltremain on 5\n");
    auto devices = sources->meterDevices();
    ASSERT_EQ(devices.size(), 1u);
    std::vector<PowerElement> expected{
        {257, 0x84, 0x34, 0x1C, 6, 3500},
        {257, 0x84, 0x33, 0x1C, 6, 4000},
        {257, 0x84, 0x35, 0x24, 0, 40},
        {257, 0x84, 0x44, 0x1E, 6, 9000},
    };
    EXPECT_EQ(devices[0].elements, expected);

    std::string outage = online;
    // "OL CHRG" is 7 characters long, so only the status value is replaced.
    outage.replace(outage.find("OL CHRG"), 7, "OB DISCHRG");
    conf.write("office.dev", outage);
    d = waitFor("Battery Power");
    ASSERT_EQ(d.size(), 1u) << "the changed file did not put the UPS on battery";
    EXPECT_FALSE(valueAt<bool>(d[0], "Is Charging"));
}

TEST(PowerSources, NoServerAnswersNothing) {
    test::TempFolder none;
    // Nothing listens on a port just freed by freePort, so every query must come back empty rather
    // than fail.
    auto sources = makeSystemPowerSources({none.path(), false, "127.0.0.1", freePort(), 1});
    EXPECT_TRUE(sources->descriptions().empty());
    EXPECT_EQ(sources->policyText(1), "");
    EXPECT_TRUE(sources->meterDevices().empty());
}

} // namespace power_sources_tests
} // namespace ulmar::platform
