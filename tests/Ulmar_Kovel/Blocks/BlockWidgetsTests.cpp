/*
 * Qt widget tests for the dashboard blocks. Each test gives a widget BlockActions callbacks that
 * record their calls, feeds it a RevurState, presses buttons found by object name or text, and
 * checks both the recorded calls and what the widgets show. The tests cover the two-press stop on
 * port rows, the rule against shutting down a simulator held by a job, the order of steps when
 * joining a meeting, the note length limit, one shortcut run at a time, and the spark's direction.
 */
#include "Ulmar_Kovel/Blocks/BlockWidgets.h"

#include "Support/TempFolder.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace ulmar {
namespace {

QPushButton* button(QWidget* block, const char* name) {
    // Deferred deletes are flushed first, so children scheduled for deletion are gone before the
    // lookup returns a button.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return block->findChild<QPushButton*>(name);
}

// A row's object name is its id; for ports that is the first two fields joined by "/", as in
// "8080/4242".
HoverRow* row(QWidget* block, const std::string& id) {
    return block->findChild<HoverRow*>(QString::fromStdString(id));
}

TEST(DevBlockWidget, StopArmsFirstAndStopsTheSamePortOnTheSecondPress) {
    std::vector<ListeningPort> stopped;
    BlockActions actions;
    actions.stopPort = [&](const ListeningPort& port) { stopped.push_back(port); };
    DevBlockWidget block(actions);
    RevurState state;
    state.ports = {{8080, 4242, "node", "vite", true}, {9090, 77, "python3", "", false}};
    block.setState(state);

    HoverRow* first = row(&block, "8080/4242");
    ASSERT_NE(first, nullptr);
    first->setHovered(true);
    QPushButton* stop = first->findChild<QPushButton*>("stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Остановить");
    // The first press only arms the button: nothing is stopped and the title changes.
    stop->click();
    EXPECT_TRUE(stopped.empty());
    EXPECT_EQ(stop->text(), "Точно остановить?");

    // A refresh keeps the armed state of a row that stays.
    block.setState(state);
    // The row is looked up again after setState, which may have rebuilt it.
    first = row(&block, "8080/4242");
    stop = first->findChild<QPushButton*>("stop");
    EXPECT_EQ(stop->text(), "Точно остановить?");
    stop->click();
    ASSERT_EQ(stopped.size(), 1u);
    // The second press passes the very port shown in the row.
    EXPECT_EQ(stopped[0], state.ports[0]);

    // Leaving the row disarms it.
    first->setHovered(false);
    first->setHovered(true);
    EXPECT_EQ(stop->text(), "Остановить");
    stop->click();
    EXPECT_EQ(stopped.size(), 1u);
}

TEST(DevBlockWidget, SimulatorInAJobHasNoShutDown) {
    int shutDowns = 0;
    BlockActions actions;
    actions.shutDownSimulator = [&](const std::string&, const std::string&) { ++shutDowns; };
    DevBlockWidget block(actions);
    RevurState state;
    SimLedger::Device busy, free;
    // Simulator A is AI-owned and in a job; B has neither flag.
    busy.udid = "A", busy.name = "iPhone A", busy.ai = true, busy.inJob = true;
    free.udid = "B", free.name = "iPhone B";
    state.simulators = {busy, free};
    block.setState(state);
    for (const char* id : {"A", "B"})
        row(&block, id)->setHovered(true);
    EXPECT_FALSE(row(&block, "A")->findChild<QPushButton*>("shutDown")->isVisibleTo(&block));
    // Clicking the hidden button in code must still not reach the action.
    row(&block, "A")->findChild<QPushButton*>("shutDown")->click();
    EXPECT_EQ(shutDowns, 0);
    EXPECT_TRUE(row(&block, "B")->findChild<QPushButton*>("shutDown")->isVisibleTo(&block));
    row(&block, "B")->findChild<QPushButton*>("shutDown")->click();
    EXPECT_EQ(shutDowns, 1);
}

TEST(MeetingRowWidget, JoinCollapsesHidesAndOpensInThatOrder) {
    std::vector<std::string> calls;
    BlockActions actions;
    actions.onAct = [&] { calls.push_back("act"); };
    actions.hideMeeting = [&](const std::string& id) { calls.push_back("hide " + id); };
    actions.openURL = [&](const std::string& url) { calls.push_back("open " + url); };
    AgendaEvent event;
    event.id = "ev:1";
    event.title = "Call";
    event.start = Date{1000};
    event.texts = {"https://zoom.us/j/1"};
    // "Now" is 100 seconds before the event starts.
    MeetingRowWidget meeting(event, Date{900}, actions);
    QPushButton* hide = nullptr;
    for (auto* push : meeting.findChildren<QPushButton*>())
        if (push->text() == "Скрыть") hide = push;
    ASSERT_NE(hide, nullptr);
    // "Скрыть" stays hidden until the row is hovered.
    EXPECT_FALSE(hide->isVisibleTo(&meeting));
    meeting.setHovered(true);
    EXPECT_TRUE(hide->isVisibleTo(&meeting));
    meeting.join();
    // Joining runs onAct, then hides the meeting by its id, then opens the link taken from the
    // event texts.
    EXPECT_EQ(calls, (std::vector<std::string>{"act", "hide ev:1", "open https://zoom.us/j/1"}));
}

TEST(NoteBlockWidget, EveryEditIsKeptAndCutTo4000Characters) {
    std::vector<std::string> edits;
    BlockActions actions;
    actions.editNote = [&](const std::string& text) { edits.push_back(text); };
    NoteBlockWidget note(actions);
    RevurState state;
    state.note = "stored";
    note.setState(state);
    EXPECT_TRUE(edits.empty()); // showing the stored note is no edit
    // The cursor is at the start of the field, so inserting "!" gives "!stored".
    note.field()->insertPlainText("!");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits.back(), "!stored");
    // 4100 characters are cut to 4000, both in the callback and in the field itself.
    note.field()->setPlainText(QString(4100, QChar('x')));
    EXPECT_EQ(edits.back(), std::string(4000, 'x'));
    EXPECT_EQ(note.field()->toPlainText().size(), 4000);
}

TEST(ShortcutsBlockWidget, OneRunAtATime) {
    std::vector<std::string> runs;
    BlockActions actions;
    actions.runShortcut = [&](const std::string& name) { runs.push_back(name); };
    ShortcutsBlockWidget block(actions);
    test::TempFolder temp;
    platform::Defaults store("com.qorda.UlmarKovel", temp.path());
    RevurSettings settings(store, {});
    settings.setShortcuts({"One", "Two"});
    RevurState state;
    block.setState(state, settings);
    button(&block, "One")->click();
    // The second press comes before the state reports a run, so the widget itself must block it.
    button(&block, "Two")->click(); // before the model publishes the run
    EXPECT_EQ(runs, std::vector<std::string>{"One"});
    state.shortcutRunning = "One";
    // Once a run is reported, every shortcut button is disabled, the running one included.
    block.setState(state, settings);
    EXPECT_FALSE(button(&block, "Two")->isEnabled());
    EXPECT_FALSE(button(&block, "One")->isEnabled());
}

TEST(QuotaSparkWidget, TimeRunsRightAlsoRightToLeft) {
    QWidget parent;
    parent.setLayoutDirection(Qt::RightToLeft);
    // The spark stays left-to-right inside a right-to-left parent, so time always runs to the
    // right.
    QuotaSparkWidget spark({}, Date{0}, &parent);
    EXPECT_EQ(spark.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(spark.height(), 12);
    EXPECT_EQ(spark.toolTip(), "Остаток за неделю в последние 7 дней");
}

} // namespace
} // namespace ulmar
