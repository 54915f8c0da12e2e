/*
 * Checks the built-in BrennConfig defaults, and that load takes a JSON file only when all four
 * lists decode. Otherwise load returns the defaults whole. It also checks that encoding leaves out
 * an absent projectRoots and round-trips one that is set.
 */
#include "BrennCore/Guard/BrennConfig.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;

TEST(BrennConfig, HoldsTheBuiltInDefaults) {
    const BrennConfig& d = BrennConfig::defaults();
    EXPECT_EQ(d.agentCommands.size(), 12u);
    EXPECT_EQ(d.agentCommands.front(), "claude");
    EXPECT_EQ(d.agentCommands.back(), "claude-ios-sim");
    EXPECT_EQ(d.agentArgumentMarkers.size(), 6u);
    EXPECT_EQ(d.aiApps.size(), 10u);
    EXPECT_EQ(d.neverSuggest,
              (std::vector<std::string>{"com.qorda.UlmarBrenn", "com.apple.finder"}));
    EXPECT_FALSE(d.projectRoots);
    // A default-built BrennConfig equals defaults(), so the fallback cases below can compare
    // against defaults().
    EXPECT_EQ(BrennConfig{}, d);
}

TEST(BrennConfig, TakesTheFileWholeOrNotAtAll) {
    test::TempFolder temp;
    // The three other required lists, appended to each case so that only the fault under test
    // differs.
    const std::string lists = R"("agentArgumentMarkers": [], "aiApps": [], "neverSuggest": ["x"])";
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no file
        bool decodes;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty file", "", false},
        {"a JSON array", "[]", false},
        {"invalid JSON", "{\"agentCommands\": [", false},
        {"one list only", R"({"agentCommands": ["mine"]})", false},
        {"a list element that is not text", R"({"agentCommands": ["mine", 3], )" + lists + "}",
         false},
        {"all lists", R"({"agentCommands": ["mine"], )" + lists + "}", true},
        {"null project roots",
         R"({"agentCommands": ["mine"], "projectRoots": null, )" + lists + "}", true},
        {"an extra key", R"({"agentCommands": ["mine"], "version": 2, )" + lists + "}", true},
    };
    for (const auto& c : cases) {
        // The file is removed first so no earlier case's contents carry over; in the "no file"
        // case load sees a missing path.
        auto path = temp / "config.json";
        std::filesystem::remove(path);
        if (c.file) temp.write("config.json", *c.file);
        BrennConfig config = BrennConfig::load(path);
        if (!c.decodes) {
            // Failure yields exactly the defaults, not a mix. "one list only" shows that a single
            // valid list is dropped too.
            EXPECT_EQ(config, BrennConfig::defaults()) << c.name;
            continue;
        }
        EXPECT_EQ(config.agentCommands, std::vector<std::string>{"mine"}) << c.name;
        EXPECT_TRUE(config.aiApps.empty()) << c.name; // an empty list stays empty
        // A null projectRoots and an omitted one both decode to absent; an unknown key such as
        // "version" is ignored.
        EXPECT_FALSE(config.projectRoots) << c.name;
    }
}

TEST(BrennConfig, LeavesOutAbsentProjectRoots) {
    auto text = json::Coder{}.encode(BrennConfig{});
    ASSERT_TRUE(text);
    auto object = json::parse(*text);
    ASSERT_TRUE(object);
    // Four keys means only the four lists: an absent projectRoots is left out, not written as
    // null.
    EXPECT_EQ(object->size(), 4u);
    BrennConfig withRoots;
    withRoots.projectRoots = std::vector<std::string>{"/src"};
    // Roots that are set survive encoding and decoding unchanged.
    EXPECT_EQ(json::Coder{}.decode<BrennConfig>(*json::Coder{}.encode(withRoots)), withRoots);
}
