/*
 * Tests the NoticeRow widget, which shows one RevurNotice with an optional action button, plus the
 * symbol painter the panel draws with. Sent records as strings every call the row makes through
 * its NoticeActionSinks, so a test can compare the exact sequence after a simulated click. The
 * row's constructor takes the notice, a callback run on press, three flags and the sinks, and its
 * first flag decides whether a button may appear at all.
 */
#include "Ulmar_Kovel/Panel/NoticeRow.h"

#include "Ulmar_Kovel/Shell/StatusSymbols.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace ulmar {
namespace {

using Kind = RevurNotice::Kind;
using Level = RevurNotice::Level;

RevurNotice notice(Kind kind, Level level = Level::warning, std::string name = "Job") {
    RevurNotice n;
    n.kind = kind;
    n.level = level;
    n.name = std::move(name);
    n.ref = "ref-1";
    return n;
}

struct Sent {
    std::vector<std::string> calls;
    NoticeActionSinks sinks() {
        return {
            .sendCompanionCommand = [this](const std::string& t) { calls.push_back("send " + t); },
            .netGuard = [this](bool resume) { calls.push_back(resume ? "resume" : "pause"); },
            .openPullRequest = [this](const std::string& a) { calls.push_back("open " + a); },
            .showSettings = [this] { calls.push_back("settings"); },
        };
    }
};

// With the first flag true a button appears exactly for kinds that have an action; with it false
// no kind gets one, even with both other flags on.
TEST(NoticeRow, ButtonsOnlyWhereTheKindHasOneAndTheRowAllowsIt) {
    Sent sent;
    for (Kind kind : RevurNotice::allCases) {
        bool hasAction = noticeAction(notice(kind), false, false).has_value();
        NoticeRow open(notice(kind), {}, true, false, false, sent.sinks());
        EXPECT_EQ(open.button() != nullptr, hasAction) << enumText(kind);
        NoticeRow queue(notice(kind), {}, false, true, true, sent.sinks());
        EXPECT_EQ(queue.button(), nullptr) << enumText(kind);
    }
    // These kinds have no action whatever the companion flags are.
    for (Kind kind : {Kind::deviceLow, Kind::internetDown, Kind::vpnDropped, Kind::scriptFailed,
                      Kind::buildReady, Kind::buildFailed})
        EXPECT_FALSE(noticeAction(notice(kind), true, true)) << enumText(kind);
}

// The row's own callback is recorded first and the action's sink second; the sink and its argument
// follow the operation, so the paused task resumes by its ref only when the companion talks.
TEST(NoticeRow, PressingRunsTheRowsActionFirst) {
    Sent sent;
    struct Case {
        RevurNotice notice;
        bool talks;
        std::string call;
    };
    const Case cases[] = {
        {notice(Kind::jobFailed), false, "send queue"},
        {notice(Kind::aiPaused), true, "send resume ref-1"},
        {notice(Kind::aiPaused), false, "send section overview"},
        {notice(Kind::backupLink), false, "pause"},
        {notice(Kind::guardPaused), false, "resume"},
        {notice(Kind::checksFailed), false, "open ref-1"},
        {notice(Kind::update, Level::info, "Ulmar Kovel"), true, "settings"},
    };
    for (const auto& c : cases) {
        sent.calls.clear();
        NoticeRow row(
            c.notice, [&] { sent.calls.push_back("act"); }, true, c.talks, true, sent.sinks());
        ASSERT_TRUE(row.button());
        QTest::mouseClick(row.button(), Qt::LeftButton);
        EXPECT_EQ(sent.calls, (std::vector<std::string>{"act", c.call}));
    }
}

// Markup in the name is shown as literal text; info level gives a secondary text and symbol, while
// critical gives white text with the octagon symbol in the critical colour.
TEST(NoticeRow, TextIsPlainAndColouredByLevel) {
    Sent sent;
    NoticeRow row(notice(Kind::scriptFailed, Level::info, "<b>x</b> & <i>y</i>"), {}, true, false,
                  false, sent.sinks());
    EXPECT_EQ(row.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row.textLabel()->text().contains("<b>x</b> & <i>y</i>"));
    EXPECT_EQ(row.face().textColour, RevurPalette::secondary);
    EXPECT_EQ(row.face().symbolColour, RevurPalette::secondary);
    NoticeRow critical(notice(Kind::hot, Level::critical), {}, true, false, false, sent.sinks());
    EXPECT_EQ(critical.face().textColour, RevurPalette::white);
    EXPECT_EQ(critical.face().symbol, "exclamationmark.octagon.fill");
    EXPECT_EQ(critical.face().symbolColour, RevurPalette::critical);
    ASSERT_TRUE(critical.button());
    EXPECT_EQ(critical.button()->toolTip(), "Обзор Mac в Ulmar Vesko");
}

// Collects every symbol the panel may ask for, including each kind's symbol at all three levels,
// and checks that each paints visible pixels and yields a non-null image.
TEST(PanelSymbols, EveryNameThePanelUsesIsDrawn) {
    std::set<std::string> names{"chevron.forward",  "video.fill", "calendar",
                                "hand.raised.fill", "timer",      "capslock.fill"};
    for (Kind kind : RevurNotice::allCases)
        for (Level level : {Level::info, Level::warning, Level::critical})
            names.insert(std::string(noticeSymbol(notice(kind, level))));
    for (const auto& name : names) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        EXPECT_TRUE(paintStatusSymbol(painter, QRectF(0, 0, 16, 16), name, Qt::white)) << name;
        painter.end();
        QPixmap empty(16, 16);
        empty.fill(Qt::transparent);
        EXPECT_NE(pixmap.toImage(), empty.toImage()) << name; // something was drawn
        EXPECT_FALSE(statusSymbol(name, Qt::white).isNull()) << name;
    }
    // An unknown name draws nothing and reports false.
    QPixmap pixmap(16, 16);
    QPainter painter(&pixmap);
    EXPECT_FALSE(paintStatusSymbol(painter, QRectF(0, 0, 16, 16), "no.such.symbol", Qt::white));
}

} // namespace
} // namespace ulmar
