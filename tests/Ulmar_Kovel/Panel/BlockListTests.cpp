/*
 * Tests BlockList, which turns the panel's state and settings into the ordered list of entries the
 * panel shows. It also covers the empty-panel text, the companion hint, the nothingToSay check,
 * drop acceptance and parsing of dropped file lists. The fixture comes from BlockFixture; SetUp
 * turns every block off and fixes the clock, so each test switches on only what it checks.
 */
#include "Ulmar_Kovel/Panel/BlockList.h"

#include "Blocks/BlockFixture.h"

#include <functional>

namespace ulmar {
namespace {

using Entry = BlockList::Entry;
using Entries = std::vector<Entry>;
// Fixed clock so event times below are relative to it.
const Date now{1'800'000'000};

RevurNotice notice(RevurNotice::Kind kind) {
    RevurNotice n;
    n.kind = kind;
    return n;
}

// The event starts 120 s after now and ends 1200 s after now.
AgendaEvent event(std::string id) {
    AgendaEvent e;
    e.id = std::move(id);
    e.title = "Standup";
    e.start = now + 120;
    e.end = now + 1200;
    return e;
}

class BlockListTest : public BlockFixture {
protected:
    void SetUp() override {
        settings.setBlocks({});
        state.now = now;
    }
    // dropping reports whether files are being dragged over the panel.
    Entries entries(bool dropping = false) { return BlockList::entries(state, settings, dropping); }
};

// With every block off and no data, the list is the single empty entry.
TEST_F(BlockListTest, EveryBlockOffSaysNothing) {
    EXPECT_EQ(entries(), Entries{Entry::empty});
    EXPECT_EQ(BlockList::emptyText(state, settings), "Сейчас сказать нечего: никто не ждёт.");
}

// With the queue block on and the companion installed, an empty queue adds its clause to the text.
// Without the companion the plain text returns.
TEST_F(BlockListTest, EmptyTextNamesTheQueueWhenTheCompanionKeepsOne) {
    settings.setBlocks({RevurBlock::queue});
    state.veskoInstalled = true;
    EXPECT_EQ(entries(), Entries{Entry::empty});
    EXPECT_EQ(BlockList::emptyText(state, settings),
              "Сейчас сказать нечего: никто не ждёт, очередь пуста.");
    state.veskoInstalled = false;
    EXPECT_EQ(BlockList::emptyText(state, settings), "Сейчас сказать нечего: никто не ждёт.");
}

// The GitHub block shows even without data, so the empty entry never appears beside it.
TEST_F(BlockListTest, GitHubNeverLeavesTheEmptyText) {
    settings.setBlocks({RevurBlock::github});
    EXPECT_EQ(entries(), Entries{Entry::github});
}

// Queue, mac, network and macs need the companion installed. Macs and scripts also need it to
// answer, and they get the "older" hint when it is installed but silent. The queue needs only
// installation. Dev and calendar never give a hint.
TEST_F(BlockListTest, CompanionHints) {
    const std::string missing = "Без Ulmar Vesko часть блоков пуста. Какие: в настройках.";
    const std::string older = "Части блоков нужен более новый Ulmar Vesko. Каким: в настройках.";
    struct Case {
        std::set<RevurBlock> blocks;
        bool installed, talks;
        std::optional<std::string> hint;
    } cases[] = {
        {{RevurBlock::queue}, false, false, missing},
        {{RevurBlock::mac}, false, false, missing},
        {{RevurBlock::network}, false, false, missing},
        {{RevurBlock::macs}, false, false, missing},
        {{RevurBlock::macs}, true, false, older},
        {{RevurBlock::scripts}, true, false, older},
        {{RevurBlock::queue}, true, false, std::nullopt},
        {{RevurBlock::macs}, true, true, std::nullopt},
        {{RevurBlock::dev, RevurBlock::calendar}, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        settings.setBlocks(c.blocks);
        state.veskoInstalled = c.installed;
        state.veskoTalks = c.talks;
        EXPECT_EQ(BlockList::hint(state, settings), c.hint)
            << enumText(*c.blocks.begin()) << c.installed << c.talks;
    }

    // The hint stands after the shelf block and before the empty text.
    settings.setBlocks({RevurBlock::queue, RevurBlock::shelf});
    state.veskoInstalled = false;
    // The shelf shows only while dropping. The hint comes after it, and the empty entry is
    // replaced by the shelf while dropping.
    EXPECT_EQ(entries(), (Entries{Entry::hint, Entry::empty}));
    EXPECT_EQ(entries(true), (Entries{Entry::shelf, Entry::hint}));
}

// A failed job is not a listed notice; with the queue block off, it leaves the list fully empty,
// without the empty entry.
TEST_F(BlockListTest, QueueNoticesStayInTheQueueBlock) {
    state.veskoInstalled = true;
    state.notices = {notice(RevurNotice::Kind::jobFailed)};
    EXPECT_TRUE(BlockList::listedNotices(state).empty());
    EXPECT_EQ(entries(), Entries{});
    settings.setBlocks({RevurBlock::queue});
    EXPECT_EQ(entries(), Entries{Entry::queue});

    // Low disk is a listed notice and goes before the queue entry.
    state.notices.push_back(notice(RevurNotice::Kind::lowDisk));
    ASSERT_EQ(BlockList::listedNotices(state).size(), 1u);
    EXPECT_EQ(entries(), (Entries{Entry::notices, Entry::queue}));
}

// A finished timer shows the system lines even with the system block off.
TEST_F(BlockListTest, SystemLinesCarryAFinishedTimer) {
    state.timerDone = RevurTimer{};
    EXPECT_EQ(entries(), Entries{Entry::systemLines});
    state.timerDone.reset();
    EXPECT_EQ(entries(), Entries{Entry::empty});
}

// Every block on, with data for each, gives allEntries in order except its last element: 17
// entries.
TEST_F(BlockListTest, AllBlocksInTheirOrder) {
    settings.setBlocks({RevurBlock::sessions, RevurBlock::quota, RevurBlock::queue,
                        RevurBlock::scripts, RevurBlock::dev, RevurBlock::github, RevurBlock::macs,
                        RevurBlock::shelf, RevurBlock::calendar, RevurBlock::system,
                        RevurBlock::shortcuts, RevurBlock::note});
    settings.setShortcuts({"Focus"});
    settings.setSysSound(true);
    state.veskoInstalled = false;
    PermissionAsk ask;
    ask.id = "A";
    state.asks = {ask};
    LiveProgress::Item session;
    session.id = "s";
    session.state = LiveProgress::State::waiting;
    state.sessions = {session};
    state.agenda.soon = event("soon");
    state.agenda.tomorrow = event("tomorrow");
    state.notices = {notice(RevurNotice::Kind::lowDisk)};
    state.caps = true;
    QueueTicket ticket;
    ticket.id = "t";
    state.queue = {ticket};
    RevurActivity activity;
    activity.state = RevurActivity::State::running;
    state.activities = {activity};
    state.ports = {ListeningPort{}};
    state.macs = {MacsBeacon::Mac{}};
    state.sound.outputs = {AudioDevice{}};
    state.shelf = {ShelfItem{}};
    // allEntries without its last element is the order the list must match.
    Entries all(BlockList::allEntries.begin(), BlockList::allEntries.end() - 1);
    EXPECT_EQ(entries(), all);
    EXPECT_EQ(all.size(), 17u);

    // Blocks that are off take no room.
    settings.setBlocks({});
    EXPECT_EQ(entries(), (Entries{Entry::notices}));
}

// Each case starts from a fresh state and changes one thing. Asks, notices, failed activities,
// ports, macs, shelf items, screenshots, agenda events and Caps Lock count even with their block
// off. Sessions, queue, quota and a refused calendar count only with their block on. Quota and
// shortcuts also need something chosen. Dropping always counts.
TEST_F(BlockListTest, NothingToSayFailsOnEachCondition) {
    using Change = std::function<void(RevurState&, RevurSettings&, bool&)>;
    struct Case {
        const char* name;
        Change change;
        bool nothing;
    } cases[] = {
        {"baseline", [](auto&, auto&, bool&) {}, true},
        {"notice", [](auto& s, auto&, bool&) { s.notices = {notice(RevurNotice::Kind::jobLost)}; },
         false},
        {"ask with sessions off", [](auto& s, auto&, bool&) { s.asks = {PermissionAsk{}}; }, false},
        {"sessions off", [](auto& s, auto&, bool&) { s.sessions = {LiveProgress::Item{}}; }, true},
        {"sessions on",
         [](auto& s, auto& g, bool&) {
             s.sessions = {LiveProgress::Item{}};
             g.setBlocks({RevurBlock::sessions});
         },
         false},
        {"quota off",
         [](auto& s, auto& g, bool&) {
             AIQuota::Provider p;
             p.id = "claude";
             s.quota.providers = {p};
             g.setProviders({"claude"});
         },
         true},
        {"quota on",
         [](auto& s, auto& g, bool&) {
             AIQuota::Provider p;
             p.id = "claude";
             s.quota.providers = {p};
             g.setProviders({"claude"});
             g.setBlocks({RevurBlock::quota});
         },
         false},
        {"quota on, nothing chosen",
         [](auto&, auto& g, bool&) {
             g.setProviders({});
             g.setBlocks({RevurBlock::quota});
         },
         true},
        {"queue off", [](auto& s, auto&, bool&) { s.queue = {QueueTicket{}}; }, true},
        {"queue on",
         [](auto& s, auto& g, bool&) {
             s.queue = {QueueTicket{}};
             g.setBlocks({RevurBlock::queue});
         },
         false},
        {"failed activity",
         [](auto& s, auto&, bool&) {
             RevurActivity a;
             a.state = RevurActivity::State::failed;
             s.activities = {a};
         },
         false},
        {"dev data, block off", [](auto& s, auto&, bool&) { s.ports = {ListeningPort{}}; }, false},
        {"github", [](auto&, auto& g, bool&) { g.setBlocks({RevurBlock::github}); }, false},
        {"macs, block off", [](auto& s, auto&, bool&) { s.macs = {MacsBeacon::Mac{}}; }, false},
        {"shelf", [](auto& s, auto&, bool&) { s.shelf = {ShelfItem{}}; }, false},
        {"screenshot", [](auto& s, auto&, bool&) { s.screenshots = {"/tmp/s.png"}; }, false},
        {"agenda, calendar off", [](auto& s, auto&, bool&) { s.agenda.soon = event("x"); }, false},
        {"caps", [](auto& s, auto&, bool&) { s.caps = true; }, false},
        {"note", [](auto&, auto& g, bool&) { g.setBlocks({RevurBlock::note}); }, false},
        {"shortcuts without any",
         [](auto&, auto& g, bool&) {
             g.setShortcuts({});
             g.setBlocks({RevurBlock::shortcuts});
         },
         true},
        {"shortcuts",
         [](auto&, auto& g, bool&) {
             g.setShortcuts({"Focus"});
             g.setBlocks({RevurBlock::shortcuts});
         },
         false},
        {"sound",
         [](auto& s, auto& g, bool&) {
             g.setSysSound(true);
             s.sound.outputs = {AudioDevice{}};
             g.setBlocks({RevurBlock::system});
         },
         false},
        {"calendar refused",
         [](auto& s, auto& g, bool&) {
             s.calendarAccess = RevurCalendar::Access::refused;
             g.setBlocks({RevurBlock::calendar});
         },
         false},
        {"calendar refused, block off",
         [](auto& s, auto&, bool&) { s.calendarAccess = RevurCalendar::Access::refused; }, true},
        {"dropping", [](auto&, auto&, bool& d) { d = true; }, false},
    };
    for (const auto& c : cases) {
        // A new state per case, while the shared settings are reset by hand, so no earlier case
        // leaks in.
        RevurState s;
        s.now = now;
        settings.setBlocks({});
        settings.setSysSound(false);
        bool dropping = false;
        c.change(s, settings, dropping);
        EXPECT_EQ(BlockList::nothingToSay(s, settings, dropping), c.nothing) << c.name;
    }
}

// Drops are accepted only while the shelf block is on; an empty shelf shows only during a drop.
TEST_F(BlockListTest, DropsOnlyWithTheShelf) {
    EXPECT_FALSE(BlockList::acceptsDrops(settings));
    settings.setBlocks({RevurBlock::shelf});
    EXPECT_TRUE(BlockList::acceptsDrops(settings));
    EXPECT_EQ(entries(), Entries{Entry::empty});
    EXPECT_EQ(entries(true), Entries{Entry::shelf});
}

// Only file URIs with no host or "localhost" pass, with the scheme in any case. CRLF and LF both
// split lines, and comments and blank lines are skipped. Percent escapes decode, UTF-8 included. A
// line with another host or scheme, a relative path, an encoded NUL, a bad escape or a raw space
// gives no path.
TEST(BlockList, DroppedPathsAreLocalFilesOnly) {
    struct Case {
        std::string list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///home/u/a.txt\r\n", {"/home/u/a.txt"}},
        {"file:///home/u/a.txt\r\nfile:///home/u/b%20c.png", {"/home/u/a.txt", "/home/u/b c.png"}},
        {"# comment\r\nfile://localhost/tmp/x\n\n", {"/tmp/x"}},
        {"FILE:///tmp/x", {"/tmp/x"}},
        {"file:///home/u/%D1%84.txt", {"/home/u/\u0444.txt"}},
        {"file://other-host/tmp/x", {}},
        {"https://example.com/a.png", {}},
        {"smb://server/share/a", {}},
        {"file:relative/path", {}},
        {"file:///tmp/nul%00.txt", {}},
        {"file:///tmp/bad%zz", {}},
        {"file:///tmp/a b", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlockList::droppedPaths(c.list), c.paths) << c.list;
}

} // namespace
} // namespace ulmar
