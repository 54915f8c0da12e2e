/*
 * Exercises LinkQuota::remoteQuota, which reads the stored AI quota and its history, converts them
 * for remote use, and queues a background refresh when nothing is stored or the data is old. The
 * fixture points the setup at a temporary folder, a tool runner that never gives output, a tool
 * finder that records each name asked for, and a fixed clock. Refreshes run only when the test
 * drains the manual executor, so pending() shows whether one was queued.
 */
#include "LinkCore/Quota/LinkQuota.h"

#include "BrennCore/Quota/AIQuotaHistory.h"
#include "BrennCore/Store/BrennStore.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;
using Kind = AIQuota::Window::Kind;
using Window = AIQuota::Window;
using Provider = AIQuota::Provider;

namespace {

Date at(const char* iso) {
    return *parseIso8601(iso);
}

// Every stored time below is set relative to this fixed instant, which the setup's clock also
// returns.
const Date now = at("2026-03-10T12:40:00Z");

struct LinkQuotaTest : ::testing::Test {
    test::TempFolder tmp;
    AIQuotaReader::Absent absent;
    ManualExecutor background;
    LinkQuota::Setup setup;
    std::vector<std::string> asked;

    LinkQuotaTest() {
        setup.place = {tmp / "data", &absent};
        setup.background = &background;
        setup.sources.run = [](const std::string&, const std::vector<std::string>&, double) {
            return std::optional<AIQuotaReader::ToolOutput>();
        };
        // Records each tool name the refresh looks for, so the tests can see which tools it looked
        // for and whether it looked again.
        setup.sources.find = [this](const std::string& name) -> std::optional<std::string> {
            asked.push_back(name);
            return std::nullopt;
        };
        setup.sources.codexSessions = tmp / "none";
        setup.sources.now = [] { return now; };
    }

    void store(const std::vector<Provider>& providers) {
        BrennStore::writeJSON(AIQuota{providers}, setup.place.quotaFile());
    }
    std::optional<RemoteQuota> convert(std::vector<std::string> ids = AIQuota::providerIDs()) {
        return LinkQuota::remoteQuota(now, ids, setup);
    }
};

Provider provider(const char* id, std::vector<Window> windows, Date triedAt) {
    return Provider{id, std::move(windows), triedAt, std::nullopt, triedAt};
}

} // namespace

TEST_F(LinkQuotaTest, NothingStoredGivesNothingAndOneRefresh) {
    EXPECT_FALSE(convert());
    EXPECT_EQ(background.pending(), 1u);
    // A second request while that refresh waits or runs is dropped.
    EXPECT_FALSE(convert());
    EXPECT_EQ(background.pending(), 1u);
    background.runUntilIdle();
    EXPECT_EQ(asked, (std::vector<std::string>{"claude", "agy"}));
    // Still nothing stored: due again, but the refresh remembers the missing tools.
    EXPECT_FALSE(convert());
    EXPECT_EQ(background.pending(), 1u);
    background.runUntilIdle();
    // The second refresh finds the same tools missing without asking the finder again.
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(LinkQuotaTest, FreshQuotaIsConvertedWithoutARefresh) {
    Date reset = at("2026-03-10T15:00:00Z");
    Provider claude = provider("claude",
                               {Window(Kind::week, std::nullopt, 60, at("2026-03-14T00:00:00Z")),
                                Window(Kind::week, "Opus", 5, std::nullopt),
                                Window(Kind::fiveHour, std::nullopt, 40, reset)},
                               now - 60);
    claude.error = "claude exited 1";
    Provider other = provider(
        "other",
        {Window(Kind::week, "b", 7, std::nullopt), Window(Kind::fiveHour, "a", 8, std::nullopt)},
        now - 60);
    Provider codex = provider("codex", {}, now - 60);
    store({claude, codex, other});
    BrennStore::writeJSON(
        std::vector<AIQuotaHistory::Point>{
            {"claude|fiveHour|", at("2026-03-10T12:00:00Z"), 80, reset},
            {"claude|fiveHour|", at("2026-03-10T12:30:00Z"), 40, reset}},
        setup.place.historyFile());

    // Only claude is passed, yet all three stored providers come back. Claude's labelled week
    // window is dropped while "other" keeps its labelled windows, with the five-hour window first
    // in each list.
    auto quota = convert({"claude"});
    EXPECT_EQ(background.pending(), 0u);
    ASSERT_TRUE(quota);
    // The time 13:00 fits the history: 80 at 12:00 and 40 at 12:30 fall 40 per half hour, reaching
    // 0 at 13:00. Claude, which has a stored error, gets true in the last field.
    RemoteQuota expected{
        {{"claude",
          "Claude",
          {{false, 40, reset, at("2026-03-10T13:00:00Z")},
           {true, 60, at("2026-03-14T00:00:00Z"), std::nullopt}},
          now - 60,
          true},
         {"codex", "Codex", {}, now - 60, std::nullopt},
         {"other",
          "other",
          {{false, 8, std::nullopt, std::nullopt}, {true, 7, std::nullopt, std::nullopt}},
          now - 60,
          std::nullopt}}};
    EXPECT_EQ(*quota, expected);
}

TEST_F(LinkQuotaTest, OldQuotaIsReturnedAsStoredAndRefreshedLater) {
    store({provider("claude", {Window(Kind::fiveHour, std::nullopt, 50, std::nullopt)}, now - 60),
           provider("codex", {}, now - 901)});
    auto quota = convert();
    ASSERT_TRUE(quota);
    EXPECT_EQ(background.pending(), 1u);
    EXPECT_EQ(quota->providers.size(), 2u);
    EXPECT_EQ(quota->providers[0].windows[0].remaining, 50);

    // Exactly 900 s is not yet old; a time far ahead of the clock is.
    store({provider("claude", {}, now - 900)});
    background.runUntilIdle();
    // Stored again after the queued refresh has run, so the checked value is the one written here.
    store({provider("claude", {}, now - 900)});
    convert();
    EXPECT_EQ(background.pending(), 0u);
    store({provider("claude", {}, now + 3600)});
    convert();
    EXPECT_EQ(background.pending(), 1u);
}
