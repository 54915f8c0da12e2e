/*
 * Tests RevurSettings against Defaults stored in temporary folders. They cover the first-run block
 * choice made from the companion's answer, the migration of a stored block list against
 * knownBlocks, how each setting reads stored values of the wrong type, and that setters write at
 * once and notify observers. The accent fallback and the block catalogue are checked last. Each
 * case builds its settings over its own store, so one case's writes never reach another.
 */
#include "Ulmar_Kovel/Model/RevurSettings.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

using platform::Defaults;
using platform::PlistArray;
using platform::PlistValue;
using B = RevurBlock;

// Wraps strings into a plist array, the form list settings are stored in.
PlistValue texts(std::vector<std::string> list) {
    PlistArray array;
    for (auto& text : list)
        array.emplace_back(text);
    return PlistValue(std::move(array));
}

// The text of every block in catalogue order. After construction, knownBlocks always equals this
// list.
std::vector<std::string> allRaw() {
    std::vector<std::string> raw;
    for (B block : RevurBlocks::allCases)
        raw.emplace_back(enumText(block));
    return raw;
}

// What a case puts under "blocks" and "knownBlocks" before the settings are built. Empty means the
// key is left unset.
struct Stored {
    std::optional<PlistValue> blocks;
    std::optional<PlistValue> known;
};

TEST(RevurSettings, FirstRunChoiceAndMigration) {
    struct Case {
        const char* what;
        Stored stored;
        RevurSettings::Companion companion;
        std::set<B> blocks;
        std::optional<std::vector<std::string>> writtenBlocks; ///< nothing: left unwritten
    };
    // The first-run choice when no installed companion is reported. An answer alone without the
    // program gives this same set.
    const std::set<B> alone{B::sessions, B::quota, B::dev, B::shelf, B::system};
    // A stored choice is written back sorted. Unknown texts such as "clock" are dropped, and any
    // block missing from knownBlocks is added to the choice. With no knownBlocks, dev, macs,
    // scripts, shelf and system join the stored two. An empty stored choice stays empty.
    const Case cases[] = {
        {"new user, no companion", {}, {false, false}, alone, std::nullopt},
        {"new user, companion installed",
         {},
         {true, false},
         {B::sessions, B::quota, B::queue, B::mac, B::network, B::dev, B::shelf, B::system},
         std::nullopt},
        {"new user, answering companion",
         {},
         {true, true},
         {B::sessions, B::quota, B::queue, B::mac, B::network, B::scripts, B::dev, B::macs,
          B::shelf, B::system},
         std::nullopt},
        {"an answer without the program counts as none", {}, {false, true}, alone, std::nullopt},
        {"stored blocks that are no texts", {}, {false, false}, alone, std::nullopt},
        {"empty choice stays empty",
         {texts({}), texts(allRaw())},
         {true, true},
         {},
         std::vector<std::string>{}},
        {"early build without knownBlocks",
         {texts({"sessions", "quota"}), std::nullopt},
         {false, false},
         {B::sessions, B::quota, B::scripts, B::dev, B::macs, B::shelf, B::system},
         std::vector<std::string>{"dev", "macs", "quota", "scripts", "sessions", "shelf",
                                  "system"}},
        {"stray text dropped",
         {texts({"quota", "sessions", "clock"}), texts(allRaw())},
         {false, false},
         {B::quota, B::sessions},
         std::vector<std::string>{"quota", "sessions"}},
        {"a new block is added",
         {texts({"quota"}), texts({"sessions", "quota", "queue", "mac", "network", "scripts", "dev",
                                   "github", "macs", "shelf", "calendar", "shortcuts", "note"})},
         {false, false},
         {B::quota, B::system},
         std::vector<std::string>{"quota", "system"}},
        {"everything known: only sorted",
         {texts({"shelf", "note", "calendar"}), texts(allRaw())},
         {false, false},
         {B::shelf, B::note, B::calendar},
         std::vector<std::string>{"calendar", "note", "shelf"}},
    };
    for (const auto& c : cases) {
        test::TempFolder temp;
        Defaults store("com.qorda.UlmarKovel", temp.path());
        // The "no texts" case stores a list holding a number.
        if (std::string_view(c.what) == "stored blocks that are no texts")
            store.set("blocks", PlistValue(PlistArray{PlistValue(1)}));
        else if (c.stored.blocks)
            store.set("blocks", *c.stored.blocks);
        if (c.stored.known) store.set("knownBlocks", *c.stored.known);
        int asked = 0;
        RevurSettings settings(store, [&] {
            ++asked;
            return c.companion;
        });
        // The companion is asked exactly once per construction, even when a stored choice makes
        // its answer unused.
        EXPECT_EQ(asked, 1) << c.what;
        EXPECT_EQ(settings.blocks(), c.blocks) << c.what;
        EXPECT_EQ(RevurSettings::stringArray(store, "knownBlocks"), allRaw()) << c.what;
        if (c.writtenBlocks) {
            EXPECT_EQ(RevurSettings::stringArray(store, "blocks"), *c.writtenBlocks) << c.what;
        } else if (std::string_view(c.what) != "stored blocks that are no texts") {
            EXPECT_FALSE(store.object("blocks").has_value()) << c.what;
        }
    }
}

// Until setBlocks stores a choice, each construction makes the first-run choice again from the
// current answer. Once stored, the companion's answer is ignored.
TEST(RevurSettings, FirstRunChoiceIsMadeAgainUntilTheUserChooses) {
    test::TempFolder temp;
    Defaults store("com.qorda.UlmarKovel", temp.path());
    RevurSettings first(store, [] { return RevurSettings::Companion{false, false}; });
    EXPECT_FALSE(first.blocks().count(B::queue));
    RevurSettings second(store, [] { return RevurSettings::Companion{true, false}; });
    EXPECT_TRUE(second.blocks().count(B::queue));
    EXPECT_FALSE(second.blocks().count(B::scripts));
    second.setBlocks({B::sessions});
    RevurSettings third(store, [] { return RevurSettings::Companion{true, true}; });
    EXPECT_EQ(third.blocks(), std::set<B>{B::sessions});
}

TEST(RevurSettings, ReadStylesAndDefaults) {
    test::TempFolder temp;
    Defaults store("com.qorda.UlmarKovel", temp.path());
    // An empty companion callback is given. These reads do not depend on it.
    RevurSettings fresh(store, {});
    EXPECT_EQ(fresh.providers(), (std::set<std::string>{"agy", "claude", "codex"}));
    EXPECT_EQ(fresh.lowPercent(), 20);
    EXPECT_TRUE(fresh.openOnHover());
    EXPECT_EQ(fresh.hotkey(), "ctrlOptN");
    EXPECT_FALSE(fresh.hotkeyTaken());
    EXPECT_EQ(fresh.display(), "auto");
    EXPECT_EQ(fresh.accent(), "amber");
    EXPECT_TRUE(fresh.animate() && fresh.swipe() && fresh.calendarAllDay() && fresh.timerSound());
    EXPECT_TRUE(fresh.sysCaps() && fresh.sysCapture());
    EXPECT_FALSE(fresh.shelfScreenshots() || fresh.sysSound() || fresh.sysLayout() ||
                 fresh.sysPlayer());
    EXPECT_TRUE(fresh.calendarExcluded().empty());
    EXPECT_EQ(fresh.calendarLead(), 10);
    EXPECT_TRUE(fresh.shortcuts().empty());

    struct Case {
        const char* key;
        PlistValue stored;
        std::function<bool(const RevurSettings&)> check;
    };
    // quotaLow takes integers and whole doubles, but not text or 35.5. Booleans take true/false, 0
    // or nonzero numbers, and "YES"; "no" and "maybe" leave the default. A number hotkey reads as
    // its text. A provider list drops duplicates and a non-list falls back to the three defaults.
    // Excluded calendars form a set while shortcuts keep their order.
    const Case cases[] = {
        {"quotaLow", PlistValue("30"), [](auto& s) { return s.lowPercent() == 20; }},
        {"quotaLow", PlistValue(35), [](auto& s) { return s.lowPercent() == 35; }},
        {"quotaLow", PlistValue(35.5), [](auto& s) { return s.lowPercent() == 20; }},
        {"quotaLow", PlistValue(40.0), [](auto& s) { return s.lowPercent() == 40; }},
        {"animate", PlistValue("no"), [](auto& s) { return s.animate(); }},
        {"animate", PlistValue(0), [](auto& s) { return !s.animate(); }},
        {"animate", PlistValue(2), [](auto& s) { return s.animate(); }},
        {"openOnHover", PlistValue(false), [](auto& s) { return !s.openOnHover(); }},
        {"sysSound", PlistValue("YES"), [](auto& s) { return s.sysSound(); }},
        {"sysSound", PlistValue(1), [](auto& s) { return s.sysSound(); }},
        {"sysSound", PlistValue("maybe"), [](auto& s) { return !s.sysSound(); }},
        {"sysPlayer", PlistValue(true), [](auto& s) { return s.sysPlayer(); }},
        {"hotkey", PlistValue(5), [](auto& s) { return s.hotkey() == "5"; }},
        {"display", PlistValue(PlistArray{}), [](auto& s) { return s.display() == "auto"; }},
        {"quotaProviders", texts({}), [](auto& s) { return s.providers().empty(); }},
        {"quotaProviders", texts({"codex", "codex", "other"}),
         [](auto& s) {
             return s.providers() == std::set<std::string>{"codex", "other"};
         }},
        {"quotaProviders", PlistValue("claude"), [](auto& s) { return s.providers().size() == 3; }},
        {"calendarExcluded", texts({"b", "a"}),
         [](auto& s) {
             return s.calendarExcluded() == std::set<std::string>{"a", "b"};
         }},
        {"shortcuts", texts({"Z", "A"}),
         [](auto& s) {
             return s.shortcuts() == std::vector<std::string>{"Z", "A"};
         }},
        {"calendarLead", PlistValue(true), [](auto& s) { return s.calendarLead() == 1; }},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        Defaults domain("com.qorda.UlmarKovel", folder.path());
        domain.set(c.key, c.stored);
        RevurSettings settings(domain, {});
        EXPECT_TRUE(c.check(settings)) << c.key;
    }
}

TEST(RevurSettings, EveryChangeIsWrittenAtOnceAfterObserversHeard) {
    test::TempFolder temp;
    Defaults store("com.qorda.UlmarKovel", temp.path());
    RevurSettings settings(store, {});
    std::vector<std::int64_t> seen;
    // The observer reads lowPercent when it is called. The first set of 35 shows 20, so observers
    // hear before the value is stored. Setting an equal value notifies again.
    int token = settings.observe([&] { seen.push_back(settings.lowPercent()); });
    settings.setLowPercent(35);
    settings.setLowPercent(35); // an equal value is a change all the same
    EXPECT_EQ(seen, (std::vector<std::int64_t>{20, 35}));
    settings.unobserve(token);
    settings.setLowPercent(5);
    EXPECT_EQ(seen.size(), 2u);

    settings.setBlocks({B::note, B::calendar});
    settings.setProviders({"codex", "claude"});
    settings.setCalendarExcluded({"z", "a"});
    settings.setShortcuts({"Zed", "Alpha"});
    settings.setHotkey("cmdOptN");
    settings.setAnimate(false);
    settings.setSysSound(true);
    settings.setCalendarLead(15);
    settings.setHotkeyTaken(true);

    // A fresh reader of the same file sees what was written.
    Defaults reread("com.qorda.UlmarKovel", temp.path());
    EXPECT_EQ(RevurSettings::stringArray(reread, "blocks"),
              (std::vector<std::string>{"calendar", "note"}));
    EXPECT_EQ(RevurSettings::stringArray(reread, "quotaProviders"),
              (std::vector<std::string>{"claude", "codex"}));
    EXPECT_EQ(RevurSettings::stringArray(reread, "calendarExcluded"),
              (std::vector<std::string>{"a", "z"}));
    EXPECT_EQ(RevurSettings::stringArray(reread, "shortcuts"),
              (std::vector<std::string>{"Zed", "Alpha"}));
    EXPECT_EQ(reread.integer("quotaLow"), 5);
    EXPECT_EQ(reread.integer("calendarLead"), 15);
    EXPECT_EQ(reread.text("hotkey"), "cmdOptN");
    EXPECT_EQ(reread.boolean("animate"), false);
    EXPECT_EQ(reread.boolean("sysSound"), true);
    EXPECT_FALSE(reread.object("hotkeyTaken").has_value());
    EXPECT_TRUE(settings.hotkeyTaken());
}

TEST(RevurSettings, AccentColourFallsBackToAmber) {
    test::TempFolder temp;
    Defaults store("com.qorda.UlmarKovel", temp.path());
    store.set("accent", PlistValue("teal"));
    RevurSettings settings(store, {});
    // An unknown accent such as "teal" falls back to amber's colour. A known name gives its own
    // colour.
    EXPECT_EQ(settings.accentColor(), (RevurSettings::Colour{1.0, 0.7, 0.25}));
    settings.setAccent("violet");
    EXPECT_EQ(settings.accentColor(), (RevurSettings::Colour{0.74, 0.64, 1.0}));
    ASSERT_EQ(RevurSettings::accents().size(), 5u);
    EXPECT_EQ(RevurSettings::accents()[2].name, "Зелёный");
}

// The catalogue holds fourteen blocks. Text lookup is case-sensitive. Every block needing the
// companion to talk also needs the companion, and every block has a summary. The companion-only
// blocks, in catalogue order, are queue, mac, network, scripts and macs.
TEST(RevurBlock, Catalogue) {
    ASSERT_EQ(RevurBlocks::allCases.size(), 14u);
    EXPECT_EQ(RevurBlocks::id(B::github), "github");
    EXPECT_EQ(enumFromText<B>("Github"), std::nullopt);
    EXPECT_EQ(RevurBlocks::title(B::note), "Заметка");
    for (B block : RevurBlocks::allCases) {
        EXPECT_TRUE(!RevurBlocks::needsVeskoTalks(block) || RevurBlocks::needsVesko(block));
        EXPECT_FALSE(RevurBlocks::summary(block).empty());
    }
    std::vector<B> vesko;
    for (B block : RevurBlocks::allCases)
        if (RevurBlocks::needsVesko(block)) vesko.push_back(block);
    EXPECT_EQ(vesko, (std::vector<B>{B::queue, B::mac, B::network, B::scripts, B::macs}));
}

} // namespace
} // namespace ulmar
