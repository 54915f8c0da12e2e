/*
 * Checks how HerdrAgentMenu sorts agents into programs, groups and loose templates. A template's
 * name splits at its first dash into a group prefix and an item title. A prefix shared by two or
 * more templates forms a group, led by the first program of that name. Templates with an empty
 * prefix, an empty title or a prefix of their own stay loose.
 */
#include "SessionCore/Herdr/HerdrAgentMenu.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {

// The last field marks a template: program() leaves it false and templ() sets it.
HerdrAgent program(std::string name) {
    return {std::move(name), std::nullopt, false};
}

HerdrAgent templ(std::string name) {
    return {std::move(name), std::nullopt, true};
}

using Item = HerdrAgentMenu::Item;
using Group = HerdrAgentMenu::Group;

} // namespace

TEST(HerdrAgentMenu, GroupsTemplatesBySharedPrefix) {
    struct Case {
        const char* name;
        std::vector<HerdrAgent> agents;
        std::vector<HerdrAgent> programs;
        std::vector<Group> groups;
        std::vector<HerdrAgent> loose;
    };
    const Case cases[] = {
        {"program leads its group",
         {program("claude"), templ("claude-fast"), templ("claude-safe"), templ("codex-x"),
          templ("-odd"), templ("tail-")},
         {},
         {{"claude",
           {{program("claude"), "claude"},
            {templ("claude-fast"), "fast"},
            {templ("claude-safe"), "safe"}}}},
         {templ("codex-x"), templ("-odd"), templ("tail-")}},
        {"second namesake stays a program",
         {program("claude"), program("claude"), templ("claude-a"), templ("claude-b")},
         {program("claude")},
         {{"claude",
           {{program("claude"), "claude"}, {templ("claude-a"), "a"}, {templ("claude-b"), "b"}}}},
         {}},
        {"title keeps later dashes; trailing dash still groups",
         {templ("a-b-c"), templ("a-"), templ("a-d-")},
         {},
         {{"a", {{templ("a-b-c"), "b-c"}, {templ("a-d-"), "d-"}}}},
         {templ("a-")}},
        {"groups in order of first appearance, items in input order",
         {templ("z-1"), templ("y-1"), program("x"), templ("z-2"), templ("y-2")},
         {program("x")},
         {{"z", {{templ("z-1"), "1"}, {templ("z-2"), "2"}}},
          {"y", {{templ("y-1"), "1"}, {templ("y-2"), "2"}}}},
         {}},
        {"a lone prefix makes no group and a program of that name stays",
         {program("solo"), templ("solo-x"), templ("-a-b"), templ("-a-c")},
         {program("solo")},
         {},
         {templ("solo-x"), templ("-a-b"), templ("-a-c")}},
        {"empty", {}, {}, {}, {}},
    };
    // Each list is checked on its own, so a wrong placement shows in which list the agent landed.
    for (const auto& c : cases) {
        HerdrAgentMenu menu(c.agents);
        EXPECT_EQ(menu.programs, c.programs) << c.name;
        EXPECT_EQ(menu.groups, c.groups) << c.name;
        EXPECT_EQ(menu.loose, c.loose) << c.name;
    }
}

TEST(HerdrAgentMenu, IdentitiesAreNames) {
    HerdrAgentMenu menu({program("claude"), templ("claude-fast"), templ("claude-safe")});
    ASSERT_EQ(menu.groups.size(), 1u);
    // A group is known by its prefix and an item by the agent's full name; menus built from equal
    // input compare equal, and one without the program does not.
    EXPECT_EQ(menu.groups[0].id(), "claude");
    EXPECT_EQ(menu.groups[0].items[1].id(), "claude-fast");
    EXPECT_EQ(menu,
              HerdrAgentMenu({program("claude"), templ("claude-fast"), templ("claude-safe")}));
    EXPECT_NE(menu, HerdrAgentMenu({templ("claude-fast"), templ("claude-safe")}));
}
