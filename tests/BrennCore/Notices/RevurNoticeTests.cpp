/*
 * Checks the notice model: kinds and groups parsed from raw text, levels from raw numbers, the
 * fixed order of all kinds, the group each kind maps to, the id built from kind plus reference or
 * name, field-by-field equality, and which notices count as urgent.
 */
#include "BrennCore/Notices/RevurNotice.h"

#include <gtest/gtest.h>

using namespace ulmar;
using Kind = RevurNotice::Kind;
using Level = RevurNotice::Level;
using Group = RevurNotice::Group;

namespace {

// Leaves both optional fields absent and the other text field empty, so each check sets only kind,
// level, name and reference.
RevurNotice notice(Kind kind, Level level, std::string name = "", std::string ref = "") {
    return {kind, level, std::move(name), std::nullopt, std::nullopt, "", std::move(ref)};
}

} // namespace

// Text matches case-sensitively. Levels exist only for raw 0 to 2 and compare in that order.
// allCases lists 26 kinds, with jobSilent first, hot at index 13 and macOverloaded last.
TEST(RevurNotice, KindsGroupsAndLevelsFromRawValues) {
    EXPECT_EQ(enumFromText<Kind>("hot"), Kind::hot);
    EXPECT_EQ(enumFromText<Kind>("Hot"), std::nullopt);
    EXPECT_EQ(enumFromText<Group>("macs"), Group::macs);
    EXPECT_EQ(enumFromText<Group>("calendar"), std::nullopt);
    EXPECT_EQ(RevurNotice::levelFromRaw(3), std::nullopt);
    EXPECT_EQ(RevurNotice::levelFromRaw(-1), std::nullopt);
    EXPECT_EQ(RevurNotice::levelFromRaw(2), Level::critical);
    EXPECT_LT(Level::info, Level::warning);
    EXPECT_LT(Level::warning, Level::critical);

    ASSERT_EQ(RevurNotice::allCases.size(), 26u);
    EXPECT_EQ(RevurNotice::allCases.front(), Kind::jobSilent);
    EXPECT_EQ(RevurNotice::allCases[13], Kind::hot);
    EXPECT_EQ(RevurNotice::allCases.back(), Kind::macOverloaded);
}

TEST(RevurNotice, GroupOfEachKind) {
    struct Case {
        Kind kind;
        Group group;
    } cases[] = {
        {Kind::jobSilent, Group::queue},
        {Kind::jobLost, Group::queue},
        {Kind::overloaded, Group::mac},
        {Kind::update, Group::mac},
        {Kind::hot, Group::mac},
        {Kind::internetDown, Group::network},
        {Kind::remoteClaude, Group::network},
        {Kind::scriptFailed, Group::scripts},
        {Kind::buildReady, Group::dev},
        {Kind::buildFailed, Group::dev},
        {Kind::checksFailed, Group::github},
        {Kind::macOverloaded, Group::macs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notice(c.kind, Level::info).group(), c.group) << enumText(c.kind);
    // Counts over every kind, so adding a kind to the network group or moving one out of it
    // changes the expected six.
    std::size_t network = 0;
    for (Kind kind : RevurNotice::allCases)
        network += RevurNotice::groupOf(kind) == Group::network;
    EXPECT_EQ(network, 6u);
}

// The id joins the kind text and a colon with the reference when one is given, and with the name
// otherwise. With neither, it ends in a bare colon.
TEST(RevurNotice, IdentityPrefersTheReference) {
    EXPECT_EQ(notice(Kind::jobSilent, Level::warning, "y", "a1b2").id(), "jobSilent:a1b2");
    EXPECT_EQ(notice(Kind::update, Level::info, "y").id(), "update:y");
    EXPECT_EQ(notice(Kind::hot, Level::warning).id(), "hot:");
}

TEST(RevurNotice, EqualityTellsAbsentFromZero) {
    auto a = notice(Kind::backupLink, Level::warning, "Hotspot");
    auto b = a;
    EXPECT_EQ(a, b);
    b.number2 = 0;
    EXPECT_NE(a, b);
}

TEST(RevurNotice, Urgency) {
    EXPECT_TRUE(notice(Kind::buildReady, Level::info).isUrgent());
    EXPECT_FALSE(notice(Kind::update, Level::info).isUrgent());
    // At info level urgency depends on the kind (buildReady yes, update no), while warning and
    // critical are urgent for every kind.
    for (Kind kind : RevurNotice::allCases) {
        EXPECT_TRUE(notice(kind, Level::warning).isUrgent());
        EXPECT_TRUE(notice(kind, Level::critical).isUrgent());
    }
}
