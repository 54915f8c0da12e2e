/*
 * Tests the functions that turn a RevurNotice into words and choices: the full sentence, the short
 * title, the symbol, the colour, and the optional NoticeAction with its companion command. Each
 * case sets only the notice's kind, level, name, two optional numbers, text and ref, so the helper
 * builds notices with defaults (name N, warning level, ref r1) and each case overrides what it
 * needs. The table tests count the kinds they cover against RevurNotice::allCases, so a kind
 * without a case fails here.
 */
#include "Ulmar_Kovel/Panel/NoticeTexts.h"

#include <gtest/gtest.h>
#include <set>

namespace ulmar {
namespace {

using Kind = RevurNotice::Kind;
using Level = RevurNotice::Level;
using Operation = NoticeAction::Operation;
using Number = std::optional<std::int64_t>;

// Marks that the sentences place around names and free texts taken from the notice.
const std::string L = "\u2068", R = "\u2069";

// The defaults give a notice with no numbers and no text, which several cases rely on to reach the
// shortest sentence.
RevurNotice notice(Kind kind, std::string name = "N", Number number = std::nullopt,
                   Number number2 = std::nullopt, std::string text = {},
                   Level level = Level::warning, std::string ref = "r1") {
    RevurNotice n;
    n.kind = kind;
    n.level = level;
    n.name = std::move(name);
    n.number = number;
    n.number2 = number2;
    n.text = std::move(text);
    n.ref = std::move(ref);
    return n;
}

// One case per sentence shape, and every kind must appear at least once.
TEST(NoticeTexts, EverySentenceByKindAndReason) {
    struct Case {
        RevurNotice notice;
        std::string text;
    };
    const std::string n = L + "N" + R;
    // The cases show these rules: number2 on a silent job is added only when positive, while
    // battery estimates show even zero; a missing number prints as 0 where the sentence needs one;
    // failure reasons must match exactly, so different capitalisation falls through to the generic
    // error; and a paid backup channel needs a number to show its megabytes.
    const Case cases[] = {
        {notice(Kind::jobSilent, "N", 7, 3), n + ": молчит 7 мин, за ней ждут 3"},
        {notice(Kind::jobSilent, "N", 7, 0), n + ": молчит 7 мин"},
        {notice(Kind::jobSilent, "N", 7, -2), n + ": молчит 7 мин"},
        {notice(Kind::jobSilent), n + ": молчит 0 мин"},
        {notice(Kind::simulatorsDown, "", 2), "Служба симуляторов не отвечает: ждут задач 2"},
        {notice(Kind::simulatorsDown, "", 0), "Служба симуляторов не отвечает"},
        {notice(Kind::jobFailed, "N", 3, {}, "timedOut"), n + ": остановлена по лимиту времени"},
        {notice(Kind::jobFailed, "N", 3, {}, "stoppedSilent"), n + ": остановлена, молчала"},
        {notice(Kind::jobFailed, "N", {}, {}, "simulatorDown"),
         n + ": остановлена, симулятор не отвечал"},
        {notice(Kind::jobFailed, "N", {}, {}, "TimedOut"), n + ": завершилась с ошибкой"},
        {notice(Kind::jobFailed, "N", 0, {}, "other"), n + ": завершилась с кодом 0"},
        {notice(Kind::jobLost, "N", {}, {}, "Studio"),
         n + ": связь с " + L + "Studio" + R + " потеряна"},
        {notice(Kind::overloaded, "", {}, {}, "CPU, RAM"), "Mac перегружен: CPU, RAM"},
        {notice(Kind::overloaded), "Mac перегружен"},
        {notice(Kind::aiPaused, "N", 4), n + ": приостановлена Vesko, 4 мин"},
        {notice(Kind::aiSlowed), "Задачи ИИ приторможены, пока Mac занят"},
        {notice(Kind::quitProposal, "A, B"), "ИИ предлагает закрыть: " + L + "A, B" + R},
        {notice(Kind::lowDisk), "Мало места на диске: 0 ГБ"},
        {notice(Kind::upsOnBattery, "", 80, 12), "ИБП от батареи: 80%, около 12 мин"},
        {notice(Kind::upsOnBattery, "", 80), "ИБП от батареи: 80%"},
        {notice(Kind::batteryLow, "", 9, 0), "Батарея Mac: 9%, около 0 мин"},
        {notice(Kind::batteryLow, "", 9), "Батарея Mac: 9%"},
        {notice(Kind::deviceLow, "Mouse", 5), L + "Mouse" + R + ": батарея 5%"},
        {notice(Kind::diskHealth, "N", {}, {}, "smart"),
         n + ": диск не прошёл свою проверку SMART"},
        {notice(Kind::diskHealth, "N", {}, {}, "unreadable"),
         n + ": на диске есть нечитаемые секторы"},
        {notice(Kind::diskHealth, "N", {}, {}, "sectors"), n + ": диск переносит секторы в резерв"},
        {notice(Kind::diskHealth, "N", {}, {}, "media"), n + ": ошибки носителя SSD"},
        {notice(Kind::diskHealth, "N", {}, {}, "spare"), n + ": у SSD кончается резерв"},
        {notice(Kind::diskHealth, "N", {}, {}, "wear"), n + ": диск сообщает о неполадке"},
        {notice(Kind::hot, "", 97), "Mac перегрет: процессор 97 °C"},
        {notice(Kind::hot), "Mac перегрет"},
        {notice(Kind::update, "App", {}, {}, "2.1"),
         "Обновление: " + L + "App" + R + " " + L + "2.1" + R},
        {notice(Kind::internetDown), "Интернета нет ни по одному каналу"},
        {notice(Kind::backupLink, "N", 40, {}, "metered"),
         "Интернет через платный канал " + n + ": 40 МБ"},
        {notice(Kind::backupLink, "N", {}, {}, "metered"), "Интернет через запасной канал " + n},
        {notice(Kind::backupLink, "N", 40, {}, "wifi"), "Интернет через запасной канал " + n},
        {notice(Kind::guardPaused, "", 12), "Страж интернета на паузе ещё 12 мин"},
        {notice(Kind::guardPaused), "Страж интернета на паузе"},
        {notice(Kind::vpnDropped, "N", {}, {}, "sleep"), "VPN " + n + " отключился: Mac спал"},
        {notice(Kind::vpnDropped, "N", {}, {}, "network"),
         "VPN " + n + " отключился: менялась сеть"},
        {notice(Kind::vpnDropped, "N", {}, {}, "quiet"),
         "VPN " + n + " отключился: по нему ничего не шло"},
        {notice(Kind::vpnDropped, "N"), "VPN " + n + " отключился"},
        {notice(Kind::screenViewed, "N"), n + " смотрит экран этого Mac, 0 мин"},
        {notice(Kind::remoteClaude, "N"), "Удалённый Claude работает на этом Mac: " + n},
        {notice(Kind::scriptFailed, "N", {}, {}, "exit 2"), n + ": ошибка, " + L + "exit 2" + R},
        {notice(Kind::scriptFailed, "N"), n + ": скрипт сообщил об ошибке"},
        {notice(Kind::buildReady, "N", {}, {}, "1.2 (5)"),
         n + " " + L + "1.2 (5)" + R + ": сборка обработана, можно ставить из TestFlight"},
        {notice(Kind::buildFailed, "N", {}, {}, "1.2 (5)"),
         n + " " + L + "1.2 (5)" + R + ": App Store Connect не принял сборку"},
        {notice(Kind::checksFailed, "N", {}, {}, "lint"),
         n + ": проверки упали, " + L + "lint" + R},
        {notice(Kind::macOverloaded, "N", {}, {}, "CPU"), n + " перегружен: CPU"},
        {notice(Kind::macOverloaded, "N"), n + " перегружен"},
        // An empty name still carries both marks.
        {notice(Kind::remoteClaude, ""), "Удалённый Claude работает на этом Mac: " + L + R},
    };
    // Counting distinct kinds catches any kind that has no sentence case.
    std::set<Kind> covered;
    for (const auto& c : cases) {
        EXPECT_EQ(noticeText(c.notice), c.text) << enumText(c.notice.kind);
        covered.insert(c.notice.kind);
    }
    // allCases must list every kind for this check to mean full coverage.
    EXPECT_EQ(covered.size(), RevurNotice::allCases.size());
}

TEST(NoticeTexts, ShortTitleSymbolColourAndActionOfEveryKind) {
    struct Case {
        Kind kind;
        std::string title;
        std::string_view symbol; // at level warning
        std::optional<std::pair<std::string, Operation>> action;
    };
    const std::string tri = "exclamationmark.triangle.fill";
    const auto queue = std::pair<std::string, Operation>{"Очередь", Operation::queue};
    const auto overview = std::pair<std::string, Operation>{"Обзор", Operation::overview};
    const auto access = std::pair<std::string, Operation>{"Доступ…", Operation::access};
    const auto power = std::pair<std::string, Operation>{"Питание", Operation::power};
    // Actions are asked for with both companion flags false.
    const Case cases[] = {
        {Kind::jobSilent, "Задача молчит", tri, queue},
        {Kind::simulatorsDown, "Симуляторы не отвечают", tri, queue},
        {Kind::jobFailed, "Задача упала", tri, queue},
        {Kind::jobLost, "Связь с Mac потеряна", tri, queue},
        {Kind::overloaded, "Mac перегружен", tri, overview},
        {Kind::aiPaused, "ИИ на паузе", tri, overview},
        {Kind::aiSlowed, "ИИ приторможены", "info.circle", overview},
        {Kind::quitProposal, "ИИ просит закрыть программы", tri,
         std::pair{"Показать", Operation::quitSuggestion}},
        {Kind::lowDisk, "Мало места: 0 ГБ", tri, std::pair{"Очистить…", Operation::cleanup}},
        {Kind::upsOnBattery, "ИБП от батареи: 0%", tri, power},
        {Kind::batteryLow, "Батарея 0%", tri, power},
        {Kind::deviceLow, L + "N" + R + ": 0%", "info.circle", std::nullopt},
        {Kind::diskHealth, "Неполадка диска", tri, overview},
        {Kind::hot, "Mac перегрет", tri, overview},
        {Kind::update, "Есть обновление", "arrow.down.circle",
         std::pair{"Обновления", Operation::settingsWindow}},
        {Kind::internetDown, "Интернета нет", tri, std::nullopt},
        {Kind::backupLink, "Запасной канал", tri, std::pair{"Пауза 15 мин", Operation::pauseGuard}},
        {Kind::guardPaused, "Страж на паузе", "info.circle",
         std::pair{"Возобновить", Operation::resumeGuard}},
        {Kind::vpnDropped, "VPN отключился", tri, std::nullopt},
        {Kind::screenViewed, "Экран смотрят", "eye.fill", access},
        {Kind::remoteClaude, "Удалённый Claude", "bolt.horizontal.fill", access},
        {Kind::scriptFailed, "Скрипт упал", tri, std::nullopt},
        {Kind::buildReady, "Сборка готова", "checkmark.circle.fill", std::nullopt},
        {Kind::buildFailed, "Сборка не принята", tri, std::nullopt},
        {Kind::checksFailed, "Проверки упали", tri,
         std::pair{"Открыть", Operation::openPullRequest}},
        {Kind::macOverloaded, L + "N" + R + " перегружен", "desktopcomputer",
         std::pair{"Мои Mac", Operation::otherMacs}},
    };
    // There is one row per kind, so this table also fails when a kind is added.
    ASSERT_EQ(std::size(cases), RevurNotice::allCases.size());
    for (const auto& c : cases) {
        auto n = notice(c.kind);
        SCOPED_TRACE(std::string(enumText(c.kind)));
        EXPECT_EQ(noticeShortTitle(n), c.title);
        EXPECT_EQ(noticeSymbol(n), c.symbol);
        auto act = noticeAction(n, false, false);
        ASSERT_EQ(act.has_value(), c.action.has_value());
        if (act) {
            EXPECT_EQ(act->label, c.action->first);
            EXPECT_EQ(act->operation, c.action->second);
            // Every action must carry a tooltip.
            EXPECT_FALSE(act->tooltip.empty());
        }
        // Only the kinds with their own symbol keep it at every level.
        n.level = Level::critical;
        // Here an own symbol means anything other than the triangle; kinds that showed the
        // triangle at warning get the octagon at critical.
        bool ownSymbol = c.symbol != tri;
        EXPECT_EQ(noticeSymbol(n), ownSymbol ? c.symbol : "exclamationmark.octagon.fill");
    }
    // The low-disk title carries the first number, which the defaults left at 0 in the table.
    EXPECT_EQ(noticeShortTitle(notice(Kind::lowDisk, "", 12)), "Мало места: 12 ГБ");
}

// Level alone picks the colour, except that a ready build is always shown as good.
TEST(NoticeTexts, ColourFollowsLevelButAReadyBuildIsGreen) {
    EXPECT_EQ(noticeColor(notice(Kind::hot, "", {}, {}, {}, Level::critical)),
              RevurPalette::critical);
    EXPECT_EQ(noticeColor(notice(Kind::hot, "", {}, {}, {}, Level::warning)),
              RevurPalette::warning);
    EXPECT_EQ(noticeColor(notice(Kind::hot, "", {}, {}, {}, Level::info)), RevurPalette::secondary);
    for (auto level : {Level::info, Level::warning, Level::critical})
        EXPECT_EQ(noticeColor(notice(Kind::buildReady, "", {}, {}, {}, level)), RevurPalette::good);
}

// The paused-task action resumes the task by its ref only when the companion talks; otherwise it
// opens the overview.
TEST(NoticeTexts, ActionsThatDependOnTheCompanion) {
    auto paused = notice(Kind::aiPaused, "Xcode", 3, {}, {}, Level::warning, "task-7");
    auto talking = noticeAction(paused, true, true);
    ASSERT_TRUE(talking);
    EXPECT_EQ(talking->label, "Продолжить");
    EXPECT_EQ(talking->companionCommand(), "resume task-7");
    auto silent = noticeAction(paused, false, true);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->label, "Обзор");
    EXPECT_EQ(silent->companionCommand(), "section overview");

    struct Case {
        std::string name;
        bool installed;
        Operation operation;
        std::string tooltip;
    };
    // Only an update named after the companion, with the companion installed, opens the
    // companion's updates; every other combination opens the settings window with the same
    // tooltip.
    const Case updates[] = {
        {"Ulmar Kovel", true, Operation::settingsWindow, "Обновление в настройках Ulmar Kovel"},
        {"Ulmar Kovel", false, Operation::settingsWindow, "Обновление в настройках Ulmar Kovel"},
        {"Ulmar Vesko", true, Operation::updates, "Обновления в Ulmar Vesko"},
        {"Ulmar Vesko", false, Operation::settingsWindow, "Обновление в настройках Ulmar Kovel"},
    };
    for (const auto& c : updates) {
        auto act = noticeAction(notice(Kind::update, c.name), true, c.installed);
        ASSERT_TRUE(act);
        EXPECT_EQ(act->label, "Обновления");
        EXPECT_EQ(act->operation, c.operation) << c.name << c.installed;
        EXPECT_EQ(act->tooltip, c.tooltip);
    }
}

// resumeTask appends the ref to its command, while the guard, pull request and settings operations
// have no companion command and go through the row's own sinks instead.
TEST(NoticeTexts, CompanionCommandsOfTheOperations) {
    const std::pair<Operation, std::optional<std::string>> cases[] = {
        {Operation::overview, "section overview"}, {Operation::queue, "queue"},
        {Operation::quitSuggestion, "suggestion"}, {Operation::cleanup, "section cleanup"},
        {Operation::updates, "section updates"},   {Operation::power, "section power"},
        {Operation::access, "section access"},     {Operation::otherMacs, "section macs"},
        {Operation::resumeTask, "resume ref"},     {Operation::pauseGuard, std::nullopt},
        {Operation::resumeGuard, std::nullopt},    {Operation::openPullRequest, std::nullopt},
        {Operation::settingsWindow, std::nullopt},
    };
    for (const auto& [operation, command] : cases)
        EXPECT_EQ((NoticeAction{"", "", operation, "ref"}.companionCommand()), command);
    // The checks action carries the notice's ref unchanged, here a pull request address, so
    // openPullRequest can receive it.
    auto checks = noticeAction(notice(Kind::checksFailed, "PR", {}, {}, {}, Level::warning,
                                      "https://github.com/o/r/pull/1"),
                               false, false);
    ASSERT_TRUE(checks);
    EXPECT_EQ(checks->ref, "https://github.com/o/r/pull/1");
}

} // namespace
} // namespace ulmar
