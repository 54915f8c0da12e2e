/*
 * Tests reading the NetGuard status file, and vetting and writing the NetGuard command file.
 * status() builds status JSON with one metered link and a chosen date. The table then varies the
 * enabled flag, how far the date lies from a fixed now, and which keys are present. The command
 * tests build a status with a working link, a down link and a disabled link, check which refusal
 * each command gets, and then write commands to a temporary folder to compare the exact text and
 * the file mode.
 */
#include "BrennCore/NetGuard/NetGuardCommand.h"
#include "BrennCore/NetGuard/NetGuardStatus.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {

// Seconds since the 2001 reference date; every status date below is an offset from it.
const Date now = Date::fromSeconds2001(820'000'000);

// std::to_string prints six decimals, so a date of 820,000,000 − 59.9 appears as 819999940.100000.
// extra is spliced in before the closing brace to add keys.
std::string status(bool enabled, double date, const std::string& extra = "") {
    return std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
           R"(,"paused":false,"onBackup":true,"active":"H","since":819999000,)"
           R"("everythingDown":false,"refused":false,"cannotSwitch":false,"ranking":true,)"
           R"("links":[{"service":{"id":"H","name":"iPhone","bsd":"en5","present":true,)"
           R"("wifi":false},"enabled":true,"metered":true,"health":"ok","usage":{"month":)"
           R"("2026-12","monthBytes":10,"episodeBytes":2097152,"warned":false,"last":99}}],)"
           R"("date":)" +
           std::to_string(date) + extra + "}";
}

} // namespace

TEST(NetGuardStatus, ReadsAnEnabledFreshStatus) {
    test::TempFolder tmp;
    // An empty folder has no status file, so read gives nothing.
    EXPECT_FALSE(NetGuardStatus::read(tmp.path(), now));
    // The unknown "extra" key does not stop the read, and a status 59.9 s old still counts as
    // fresh.
    tmp.write(NetGuardFiles::status, status(true, 820'000'000 - 59.9, R"(,"extra":1)"));
    auto read = NetGuardStatus::read(tmp.path(), now);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->since, Date::fromSeconds2001(819'999'000));
    ASSERT_EQ(read->links.size(), 1u);
    // 2u << 20 is 2,097,152, the episodeBytes value in the text.
    EXPECT_EQ(read->links[0].usage->episodeBytes, 2u << 20);
    EXPECT_EQ(read->links[0].usage->last, std::nullopt) << "the counter is never read from files";
    EXPECT_EQ(read->links[0].health, NetGuardHealth::ok);

    // The table pins several rules. A status 60 s behind or 60 s ahead of now is rejected, while
    // 59 s ahead is read. A disabled status is not read. A status without "ranking" is rejected,
    // while one with "ranking":false is read, although neither has "active" or "since".
    struct Case {
        std::string text;
        bool reads;
    } cases[] = {
        {status(false, 820'000'000), false},
        {status(true, 820'000'000 - 60), false},
        {status(true, 820'000'000 + 59), true},
        {status(true, 820'000'000 + 60), false},
        {R"({"enabled":true,"paused":false,"onBackup":false,"everythingDown":false,)"
         R"("refused":false,"cannotSwitch":false,"links":[],"date":820000000})",
         false},
        {R"({"enabled":true,"paused":false,"onBackup":false,"everythingDown":false,)"
         R"("refused":false,"cannotSwitch":false,"ranking":false,"links":[],"date":820000000})",
         true},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so a read sees only that case's text.
        tmp.write(NetGuardFiles::status, c.text);
        EXPECT_EQ(NetGuardStatus::read(tmp.path(), now).has_value(), c.reads) << c.text;
    }
}

TEST(NetGuardStatus, UsageWritesNoCounter) {
    // Fields in order: month, monthBytes, episodeBytes, warned, and the in-memory counter last,
    // set to 99.
    NetGuardUsage usage{"2026-12", 1, 2, false, 99};
    auto text = NetGuardFiles::coder.encode(usage);
    // Keys come out sorted by name and the counter is left out, so encoding does not write last.
    EXPECT_EQ(*text, R"({"episodeBytes":2,"month":"2026-12","monthBytes":1,"warned":false})");
    auto back = NetGuardFiles::coder.decode<NetGuardUsage>(*text);
    EXPECT_NE(back, usage) << "equality counts the counter kept in memory";
    // Decoding leaves last empty, so clearing the original's counter makes the two values match.
    usage.last.reset();
    EXPECT_EQ(back, usage);
}

TEST(NetGuardCommandFile, VettingRulesInOrder) {
    using Action = NetGuardCommand::Action;
    using Refusal = NetGuardCommand::Refusal;
    // Three links with distinct ids: wifi is enabled and ok, phone is enabled but down, and off is
    // disabled but ok.
    NetGuardStatus status;
    status.enabled = true;
    NetGuardLinkStatus wifi;
    wifi.service.id = "wifi";
    wifi.enabled = true;
    wifi.health = NetGuardHealth::ok;
    NetGuardLinkStatus phone = wifi;
    phone.service.id = "phone";
    phone.health = NetGuardHealth::down;
    NetGuardLinkStatus off = wifi;
    off.service.id = "off";
    off.enabled = false;
    status.links = {wifi, phone, off};
    struct Case {
        NetGuardCommand command;
        std::optional<Refusal> refusal;
    };
    // Pause is accepted for 15 and 60 minutes but refused for 30 or for no duration. Resume and
    // unpin pass whatever their minutes. Pin needs an enabled link with ok health and an accepted
    // duration: a down link gives notWorking, a disabled link or no id gives unknown, and 5
    // minutes gives time.
    const Case cases[] = {
        {{Action::pause, {}, 15, {}}, {}},
        {{Action::pause, {}, 60, {}}, {}},
        {{Action::pause, {}, 30, {}}, Refusal::time},
        {{Action::pause, {}, {}, {}}, Refusal::time},
        {{Action::resume, {}, {}, {}}, {}},
        {{Action::unpin, {}, 7, {}}, {}},
        {{Action::pin, "wifi", 15, {}}, {}},
        {{Action::pin, "phone", 15, {}}, Refusal::notWorking},
        {{Action::pin, "off", 15, {}}, Refusal::unknown},
        {{Action::pin, {}, 15, {}}, Refusal::unknown},
        {{Action::pin, "wifi", 5, {}}, Refusal::time},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.command.check(status), c.refusal) << enumText(c.command.action);
    // With the guard disabled, even resume, which passes the other rules, is refused as off.
    status.enabled = false;
    EXPECT_EQ((NetGuardCommand{Action::resume, {}, {}, {}}.check(status)), Refusal::off);
}

TEST(NetGuardCommandFile, WrittenWholeOwnerOnlyWithExactlyItsKeys) {
    test::TempFolder folder;
    // The date is given in 2001-based seconds and is stored in the file as a plain number.
    NetGuardCommand resume{NetGuardCommand::Action::resume, {}, {}, Date::fromSeconds2001(1000.5)};
    ASSERT_TRUE(resume.write(folder.path()));
    auto file = folder / "netguard-command.json";
    // Keys are sorted, the empty fields are left out, and 1000.5 keeps its fraction.
    EXPECT_EQ(test::readText(file), R"({"action":"resume","date":1000.5})");
    // 0600 is read and write for the owner only.
    EXPECT_EQ(test::permissions(file), 0600u);
    NetGuardCommand pause{NetGuardCommand::Action::pause, {}, 15, Date::fromSeconds2001(2000)};
    ASSERT_TRUE(pause.write(folder.path()));
    // The second write replaces the whole file: the date prints without a fraction, and minutes
    // now appears.
    EXPECT_EQ(test::readText(file), R"({"action":"pause","date":2000,"minutes":15})");
    // A folder that does not exist makes write return false.
    EXPECT_FALSE(pause.write(folder / "missing"));
}
