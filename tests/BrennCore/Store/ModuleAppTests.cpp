/*
 * Checks ModuleApp, the fixed table of four module apps, together with the companion SelfUpdate
 * product. The tests cover the ids, names, bundle IDs, update feeds and pages, and how equality
 * and hashing treat the optional former name. They also cover which settings keys each module
 * claims as its own, and how a module reads from a companion settings object whether it is
 * enabled.
 */
#include "BrennCore/Store/ModuleApp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unordered_set>

using namespace ulmar;
using nlohmann::json;

TEST(ModuleApp, Rows) {
    const auto& all = ModuleApp::all();
    ASSERT_EQ(all.size(), 4u);
    std::vector<std::string> ids;
    for (const auto& m : all)
        ids.push_back(m.id);
    // all() lists the modules in this order.
    EXPECT_EQ(ids, (std::vector<std::string>{"trava", "klemt", "kovel", "sorvi"}));
    const auto& kovel = ModuleApp::kovel();
    EXPECT_EQ(kovel.name(), "Ulmar Kovel");
    EXPECT_EQ(kovel.bundleID(), "com.qorda.UlmarKovel");
    EXPECT_TRUE(kovel.product.feed.starts_with("https://"));
    EXPECT_TRUE(kovel.product.feed.ends_with("/apps/kovel/version.json"));
    EXPECT_TRUE(kovel.page.ends_with("/apps/kovel/"));
    EXPECT_FALSE(kovel.product.formerName);
    // A module's connected flag is stored under moduleConnected. followed by its id.
    EXPECT_EQ(kovel.connectedKey(), "moduleConnected.kovel");
    EXPECT_TRUE(ModuleApp::excludedIDs().empty());

    // Unlike the modules, the companion has a former name, and no module's product equals the
    // companion.
    const auto& companion = SelfUpdate::Product::companion();
    EXPECT_EQ(companion.name, "Ulmar Vesko");
    EXPECT_EQ(companion.bundleID, SelfUpdate::companionBundleID);
    EXPECT_EQ(companion.bundleID, "com.qorda.UlmarBrenn");
    EXPECT_TRUE(companion.feed.ends_with("/apps/brenn/version.json"));
    EXPECT_EQ(companion.formerName, "Ulmar Brenn");
    for (const auto& m : all)
        EXPECT_NE(m.product, companion);
}

TEST(ModuleApp, EqualityAndHashCoverTheFormerName) {
    ModuleApp a = ModuleApp::sorvi(), b = ModuleApp::sorvi();
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ModuleApp>()(a), std::hash<ModuleApp>()(b));
    b.product.formerName = "Old";
    EXPECT_NE(a, b);
    // a and the third sorvi() are equal, so the set holds two entries.
    std::unordered_set<ModuleApp> set{a, b, ModuleApp::sorvi()};
    EXPECT_EQ(set.size(), 2u);
    ModuleApp c = b;
    c.product.formerName = "";
    EXPECT_NE(b, c);
    EXPECT_NE(a, c) << "an empty former name is not an absent one";
}

TEST(ModuleApp, OwnedDefaultsKeys) {
    struct Case {
        const char* key;
        bool trava, klemt;
    };
    // Matching is exact and case-sensitive. trava owns its two menu bar keys and NSStatusItem keys
    // that name its hidden items, but not a lower-case prefix or the reversed order. klemt owns
    // tools and toolsEnabled but not Tools, and the other two modules own none of these keys.
    const Case cases[] = {
        {"menuBarSections", true, false},
        {"menuBar", true, false},
        {"NSStatusItem Preferred Position UlmarBrennHidden", true, false},
        {"NSStatusItem Visible UlmarBrennAlwaysHidden", true, false},
        {"NSStatusItem Visible Item-0", false, false},
        {"UlmarBrennHidden NSStatusItem", false, false},
        {"nsStatusItem UlmarBrennHidden", false, false},
        {"MenuBarSections", false, false},
        {"toolsEnabled", false, true},
        {"tools", false, true},
        {"Tools", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleApp::trava().ownsDefaultsKey(c.key), c.trava) << c.key;
        EXPECT_EQ(ModuleApp::klemt().ownsDefaultsKey(c.key), c.klemt) << c.key;
        EXPECT_FALSE(ModuleApp::kovel().ownsDefaultsKey(c.key)) << c.key;
        EXPECT_FALSE(ModuleApp::sorvi().ownsDefaultsKey(c.key)) << c.key;
    }
}

TEST(ModuleApp, EnabledInCompanionSettings) {
    struct Case {
        const char* name;
        json settings;
        bool trava, klemt;
    };
    // trava is on only when menuBarSections is the Boolean true. klemt is on when a tools key such
    // as toolsB is true. Other value types, or settings that are not an object, count as off.
    const Case cases[] = {
        {"empty", json::object(), false, false},
        {"sections on", {{"menuBarSections", true}}, true, false},
        {"sections off", {{"menuBarSections", false}}, false, false},
        {"sections as text", {{"menuBarSections", "true"}}, false, false},
        {"sections as list", {{"menuBarSections", json::array({true})}}, false, false},
        {"sections as number", {{"menuBarSections", 1}}, false, false},
        {"one tool on", {{"toolsA", false}, {"toolsB", true}}, false, true},
        {"tools off", {{"toolsA", false}, {"tools", 1}}, false, false},
        {"not an object", json::array(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleApp::trava().isEnabled(c.settings), c.trava) << c.name;
        EXPECT_EQ(ModuleApp::klemt().isEnabled(c.settings), c.klemt) << c.name;
        EXPECT_FALSE(ModuleApp::kovel().isEnabled(c.settings)) << c.name;
    }
}
