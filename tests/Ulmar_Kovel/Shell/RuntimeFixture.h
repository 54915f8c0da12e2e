/*
 * Test fixture that builds a ModuleRuntime on fake platform layers, preferences in a temporary
 * folder, two manual executors and a manual clock. Tests set preferences, arguments, bundle and
 * the feed fields, then call make(), which wires the updater steps and the runtime's callbacks to
 * the counters and records here. The step lambdas capture this and read the feed and failure
 * strings at call time, so changes made after make() still take effect. settle() drains background
 * and main work until both executors are idle.
 */
#pragma once

#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/Executor.h"
#include "Platform/Defaults.h"
#include "Platform/Fakes/FakeLoginItem.h"
#include "Platform/Fakes/FakeNotificationCenter.h"
#include "Platform/Fakes/FakeWorkspace.h"
#include "Support/TempFolder.h"
#include "Ulmar_Kovel/Shell/ModuleRuntime.h"
#include "Ulmar_Kovel/Shell/PanelSetup.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ulmar::test {

/// A delegate on fake platform layers, preferences in a private folder, and time that moves
/// only when the test moves it.
struct RuntimeFixture : ::testing::Test {
    // Declared first because the preference members below build their paths from it, and members
    // initialize in declaration order.
    TempFolder temp;
    platform::Defaults standard{"com.qorda.UlmarKovel", temp / "prefs"};
    // Both members point at the companion's domain in the same folder: tests write through this
    // one, and the runtime gets the other.
    platform::Defaults companionSide{"com.qorda.UlmarBrenn", temp / "prefs"}; ///< as it writes
    platform::Defaults companion{"com.qorda.UlmarBrenn", temp / "prefs", true};
    platform::FakeWorkspace workspace;
    platform::FakeNotificationCenter center;
    platform::FakeLoginItem loginItem;
    // Nothing queued on these runs until a test calls runUntilIdle or advance.
    ManualExecutor main;
    ManualExecutor background;
    ManualClock clock;
    std::vector<std::string> arguments{"ulmar-kovel"};
    // Version 1.4 inside /Applications, one of the program folders make() passes, so an install is
    // allowed by default.
    BundleInfo bundle{"1.4", "7", "/Applications/Ulmar Kovel.app"};

    int settingsShown = 0;
    int terminated = 0;
    std::vector<std::string> started;
    // The feed as the self-update would read it.
    int checks = 0;
    // Left empty, the check step finds no release and the updater reports up to date.
    std::optional<ModuleUpdater::Release> feed;
    // A non-empty text makes its step throw a runtime_error with that text, which then appears
    // after the updater's prefix.
    std::string checkFailure;
    std::string downloadFailure;
    std::string swapFailure;
    // Each successful swap adds one line: installed path, "<-", new copy, pid, "relaunch" when
    // asked, then the bundle identifier.
    std::vector<std::string> swaps;

    // Each make() replaces the runtime, destroying the previous one first.
    std::unique_ptr<ModuleRuntime> runtime;

    ModuleRuntime& make() {
        ModuleUpdater::Steps steps{
            .check = [this](const SelfUpdate::Product&, const std::string&,
                            const std::string&) -> std::optional<ModuleUpdater::Release> {
                ++checks;
                if (!checkFailure.empty()) throw std::runtime_error(checkFailure);
                return feed;
            },
            .download = [this](const ModuleUpdater::Release& release,
                               const SelfUpdate::Product&) -> std::filesystem::path {
                if (!downloadFailure.empty()) throw std::runtime_error(downloadFailure);
                // The downloaded copy is named after the release version, so release 1.5 gives
                // temp/new-1.5.
                return temp / ("new-" + release.version);
            },
            .swapAndRelaunch =
                [this](const std::filesystem::path& installed, const std::filesystem::path& fresh,
                       pid_t pid, bool relaunch, const SelfUpdate::Product& product) {
                    if (!swapFailure.empty()) throw std::runtime_error(swapFailure);
                    swaps.push_back(installed.string() + " <- " + fresh.string() + " " +
                                    std::to_string(pid) + (relaunch ? " relaunch " : " ") +
                                    product.bundleID);
                },
        };
        // Two program folders are given, the system one and a home Applications under the temp
        // folder; pid 4242 is the value the swap step records.
        runtime = std::make_unique<ModuleRuntime>(ModuleRuntime::Services{
            .standard = standard,
            .companion = companion,
            .workspace = workspace,
            .center = center,
            .loginItem = loginItem,
            .main = main,
            .background = background,
            .clock = clock,
            .arguments = arguments,
            .terminate = [this] { ++terminated; },
            .updateSteps = steps,
            .bundle = bundle,
            .programFolders = {"/Applications", temp / "home/Applications"},
            .pid = 4242,
        });
        // The settings callback bumps settingsShown, and the start action records model, panel and
        // phone into started in that order.
        configureRuntime(
            *runtime, [this] { ++settingsShown; },
            startAction({.model = [this] { started.push_back("model"); },
                         .panel = [this] { started.push_back("panel"); },
                         .phone = [this] { started.push_back("phone"); }}));
        return *runtime;
    }

    /// Runs what the background and then the main thread have waiting.
    void settle() {
        // The sum of the jobs both executors ran is zero only when neither had work, so a
        // background job that queues main work, or the reverse, is drained too.
        while (background.runUntilIdle() + main.runUntilIdle() > 0) {
        }
    }

    void companionRuns(bool runs) {
        // A running companion is a bundle identifier mapped to a pid in the fake workspace;
        // removing the entry makes it stop running.
        if (runs)
            workspace.running["com.qorda.UlmarBrenn"] = 900;
        else
            workspace.running.erase("com.qorda.UlmarBrenn");
    }
};

} // namespace ulmar::test
