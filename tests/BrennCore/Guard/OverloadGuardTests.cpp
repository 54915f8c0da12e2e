/*
 * Checks that OverloadGuard::load turns a guard.json in a temporary folder into a state, or into
 * nothing when the file is missing or malformed. It also checks that OverloadGuard::coder gives
 * back an equal state from its own text. guardJSON builds one loadable document, and each case
 * swaps in other cooldowns or appends keys.
 */
#include "BrennCore/Guard/OverloadGuard.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {

// Every required key, with the pid maps in their flat-array form.
std::string guardJSON(const std::string& cooldowns = "[812,820000000.5,930,820000100]",
                      const std::string& extra = "") {
    // The pid maps alternate key and value in one array: cooldowns pairs a pid with seconds for
    // Date::fromSeconds2001, and limited pairs 813 with its record. `extra` must begin with a
    // comma, since it lands just before the closing brace.
    return R"({"slowing":true,"demoted":[3,1,2],"paused":[{"root":812,"name":"xcodebuild",)"
           R"("pids":[812,813],"bytes":1048576,"since":820000000}],"cooldowns":)" +
           cooldowns +
           R"(,"ceilingMB":12288,"limited":[813,{"name":"swift","bytes":5}],)"
           R"("aiDevices":["ABC"])" +
           extra + "}";
}

} // namespace

TEST(OverloadGuard, LoadsTheStoredState) {
    test::TempFolder tmp;
    auto file = OverloadGuard::fileURL(tmp.path());
    EXPECT_FALSE(OverloadGuard::load(file));
    // Pid 812 appears twice in cooldowns, turnDevices uses the same flat form, and the unknown key
    // must not stop the load.
    tmp.write("guard.json", guardJSON("[812,820000000.5,930,820000100,812,820000200]",
                                      R"(,"turnDevices":[5,[7,8]],"unknown":1)"));
    auto state = OverloadGuard::load(file);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->slowing);
    EXPECT_EQ(state->demoted, (std::set<std::int32_t>{1, 2, 3}));
    ASSERT_EQ(state->paused.size(), 1u);
    EXPECT_EQ(state->paused[0],
              (OverloadGuard::Paused{
                  812, "xcodebuild", {812, 813}, 1 << 20, Date::fromSeconds2001(820'000'000)}));
    EXPECT_EQ(state->cooldowns.size(), 2u);
    EXPECT_EQ(state->cooldowns[812], Date::fromSeconds2001(820'000'200)) << "a later pair wins";
    EXPECT_EQ(state->limited.at(813).name, "swift");
    EXPECT_EQ(state->turnDevices, (std::map<std::int32_t, std::vector<std::int32_t>>{{5, {7, 8}}}));

    auto text = OverloadGuard::coder.encode(*state);
    EXPECT_EQ(OverloadGuard::coder.decode<OverloadGuard>(*text), state);
}

TEST(OverloadGuard, MalformedFilesLoadAsNothing) {
    test::TempFolder tmp;
    auto file = OverloadGuard::fileURL(tmp.path());
    tmp.write("guard.json", guardJSON("[]"));
    ASSERT_TRUE(OverloadGuard::load(file));
    EXPECT_TRUE(OverloadGuard::load(file)->cooldowns.empty());
    // These are rejected in turn: cooldowns as an object, a pair array of odd length, a date given
    // as text, a document lacking aiDevices, and text that is not JSON.
    const std::string cases[] = {
        guardJSON(R"({"812":820000000})"),
        guardJSON("[812]"),
        guardJSON(R"([812,"2027-01-15T08:00:00Z"])"),
        R"({"slowing":false,"demoted":[],"paused":[],"cooldowns":[],"ceilingMB":0,"limited":[]})",
        "not json",
    };
    for (const auto& text : cases) {
        tmp.write("guard.json", text);
        EXPECT_FALSE(OverloadGuard::load(file)) << text;
    }
}
