/*
 * Tests how CompanionLookup finds the companion bundle, reads its module requests and version, and
 * asks the update feeds, with every outside source replaced by a table in Machine. Machine::lookup
 * wires lambdas over those tables into the lookup. They are a finder over installed copies, a
 * bundle reader, a feed query and a map from process id to bundle. The feed query records each
 * product name in asked and throws for names in unreachable. Each test fills the tables, then
 * checks which candidate bundle is read, what talks reports and which feeds are asked, in what
 * order.
 */
#include "Ulmar_Kovel/Model/CompanionLookup.h"

#include "Platform/Fakes/FakeWorkspace.h"

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

namespace ulmar {
namespace {

namespace fs = std::filesystem;
using Lookup = CompanionLookup;

const std::string companionID(SelfUpdate::companionBundleID);

/// Installed programs, bundles and feeds as plain tables.
struct Machine {
    platform::FakeWorkspace workspace;
    std::vector<fs::path> folders{"/home/u/Applications", "/opt"};
    std::map<std::string, Lookup::Installed> installed;      ///< bundle id → copy
    std::map<fs::path, Lookup::ModuleRequests> bundles;      ///< companion bundles
    std::map<std::string, std::optional<std::string>> feeds; ///< name → newer version
    std::set<std::string> unreachable;                       ///< names whose feed fails
    std::map<pid_t, fs::path> processBundles;
    std::vector<std::string> asked; ///< feeds asked, in order

    // Each callback captures this Machine by pointer, so tables changed after the lookup is built
    // are seen by its next read, and the Machine must outlive the lookup.
    Lookup lookup() {
        return Lookup({workspace, [this] { return folders; },
                       [this](const SelfUpdate::Product& product,
                              const std::vector<fs::path>& in) -> std::optional<Lookup::Installed> {
                           // Every installed-copy query must receive exactly the folders the
                           // folders callback returned.
                           EXPECT_EQ(in, folders);
                           auto it = installed.find(product.bundleID);
                           if (it == installed.end()) return std::nullopt;
                           return it->second;
                       },
                       [this](const fs::path& bundle) -> std::optional<Lookup::ModuleRequests> {
                           auto it = bundles.find(bundle);
                           if (it == bundles.end()) return std::nullopt;
                           return it->second;
                       },
                       [this](const SelfUpdate::Product& product, const std::string&,
                              const std::string&) -> std::optional<Lookup::Release> {
                           asked.push_back(product.name);
                           if (unreachable.count(product.name))
                               throw std::runtime_error("cannot reach the feed");
                           // operator[] inserts an empty entry for a name never set, so a product
                           // asked without a feed entry reads as having no newer version.
                           auto version = feeds[product.name];
                           if (!version) return std::nullopt;
                           return Lookup::Release{*version, "1", "https://x", "00"};
                       },
                       [this](pid_t pid) -> std::optional<fs::path> {
                           auto it = processBundles.find(pid);
                           if (it == processBundles.end()) return std::nullopt;
                           return it->second;
                       }});
    }
};

TEST(CompanionLookup, ARunningCompanionOutsideTheFoldersIsFoundAndRead) {
    Machine machine;
    // The running process maps to a bundle under /tmp, outside both search folders, so the bundle
    // can only be reached through the process's own path.
    machine.workspace.running[companionID] = 42;
    machine.processBundles[42] = "/tmp/Ulmar Vesko.app";
    machine.bundles["/tmp/Ulmar Vesko.app"] = {3, "2.4"};
    auto lookup = machine.lookup();
    EXPECT_TRUE(lookup.findVesko());
    EXPECT_EQ(lookup.readVesko(), (std::pair<std::uint32_t, std::string>{3, "2.4"}));
    // The module value 3 has its lowest bit set and the companion was found, so settingsFacts
    // reports that it talks.
    EXPECT_EQ(lookup.settingsFacts().talks, true);
}

TEST(CompanionLookup, InstalledButUnknownToTheDesktopIsReadButNotFound) {
    Machine machine;
    // The only trace is an installed copy, with no running process and no desktop entry, so
    // findVesko is false while readVesko still reads the bundle.
    machine.installed[companionID] = {"/home/u/Applications/Ulmar Vesko.app", "2.5", "7"};
    machine.bundles["/home/u/Applications/Ulmar Vesko.app"] = {1, "2.5"};
    auto lookup = machine.lookup();
    EXPECT_FALSE(lookup.findVesko());
    EXPECT_EQ(lookup.readVesko(), (std::pair<std::uint32_t, std::string>{1, "2.5"}));
    // The refresh also needs the installed state.
    EXPECT_FALSE(Lookup::talks(lookup.findVesko(), lookup.readVesko().first));
    // Because findVesko is false, settingsFacts reports neither installed nor talking, even though
    // the bundle's value 1 has its lowest bit set.
    EXPECT_EQ(lookup.settingsFacts().installed, false);
    EXPECT_EQ(lookup.settingsFacts().talks, false);
}

TEST(CompanionLookup, CandidatesAreTriedInOrderAndOnlyTheCompanionsBundleCounts) {
    Machine machine;
    machine.workspace.running[companionID] = 42;
    machine.processBundles[42] = "/tmp/Other.app"; // no companion bundle there
    machine.workspace.installed[companionID] = "/usr/share/applications/vesko.desktop";
    machine.installed[companionID] = {"/opt/Ulmar Vesko.app", "3.0", "9"};
    machine.bundles["/opt/Ulmar Vesko.app"] = {(std::int64_t{1} << 32) | 2, "3.0"};
    auto lookup = machine.lookup();
    // Only the low 32 bits count: 2, lowest bit clear, so no answers even while running.
    EXPECT_EQ(lookup.readVesko(), (std::pair<std::uint32_t, std::string>{2, "3.0"}));
    EXPECT_FALSE(Lookup::talks(true, lookup.readVesko().first));
    // Clearing the table after the lookup was built shows that each read goes back to the
    // callbacks. With no bundle anywhere, the result is 0 and an empty version.
    machine.bundles.clear();
    EXPECT_EQ(lookup.readVesko(), (std::pair<std::uint32_t, std::string>{0, ""}));
}

TEST(CompanionLookup, UpdateCheckAsksOnlyInstalledProgramsInProductOrder) {
    Machine machine;
    const auto& modules = ModuleApp::all();
    machine.installed[companionID] = {"/opt/Ulmar Vesko.app", "1.0", "1"};
    // A program found under its former name is checked like any other.
    machine.installed[modules[0].bundleID()] = {"/opt/Former.app", "1.0", "1"};
    // Module 1 is not installed, so its feed is never asked. asked shows the order companion,
    // module 0, module 2.
    machine.installed[modules[2].bundleID()] = {"/opt/K.app", "1.0", "1"};
    machine.feeds[SelfUpdate::Product::companion().name] = "1.1";
    machine.feeds[modules[0].name()] = std::nullopt; // not newer
    // The throwing feed is still recorded in asked and yields no update, yet checkUpdates still
    // returns the companion's update.
    machine.unreachable.insert(modules[2].name());
    auto updates = machine.lookup().checkUpdates();
    EXPECT_EQ(updates,
              (std::vector<Lookup::Update>{{SelfUpdate::Product::companion().name, "1.1"}}));
    EXPECT_EQ(machine.asked, (std::vector<std::string>{SelfUpdate::Product::companion().name,
                                                       modules[0].name(), modules[2].name()}));
}

TEST(CompanionLookup, NothingInstalledAsksNoFeed) {
    Machine machine;
    // With the installed table empty, no feed is asked at all.
    EXPECT_TRUE(machine.lookup().checkUpdates().empty());
    EXPECT_TRUE(machine.asked.empty());
    EXPECT_FALSE(machine.lookup().findVesko());
}

TEST(CompanionLookup, BundleOfAnExecutable) {
    // A path with a bundle folder above it yields that folder. /usr/bin/vesko has none and gives
    // nullopt.
    EXPECT_EQ(Lookup::bundleOf("/opt/Ulmar Vesko.app/Contents/Linux/vesko"),
              fs::path("/opt/Ulmar Vesko.app"));
    EXPECT_EQ(Lookup::bundleOf("/usr/bin/vesko"), std::nullopt);
}

} // namespace
} // namespace ulmar
