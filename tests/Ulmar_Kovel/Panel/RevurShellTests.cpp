/*
 * Drives RevurShell, the window that shows the panel closed as a capsule or open as a panel,
 * against fakes: a manual executor for the main queue, a fake pointer watch and hot keys, a
 * settings store in a temporary folder, and lambdas standing in for the model, screens and cursor.
 * The fixture wires these into RevurShell::Services. Tests change `state`, `content`, `screenList`
 * or `cursor`, then call publish(), which fires the model's observer and advances by the debounce
 * so the shell lays out again. They cover layout on plain and notched screens, the occupied strip
 * written to the store, each way of opening and closing, debounced rebuilds and an idle closed
 * panel.
 */
#include "Ulmar_Kovel/Panel/RevurShell.h"

#include "BrennCore/Store/Executor.h"
#include "Platform/Fakes/FakeHotKeys.h"
#include "Platform/Fakes/FakePointerWatch.h"
#include "Support/TempFolder.h"
#include "Ulmar_Kovel/Panel/RevurCollapsedView.h"
#include "Ulmar_Kovel/Panel/RevurExpandedView.h"

#include <QApplication>
#include <QScrollArea>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace ulmar {
namespace {

using Event = platform::PointerWatch::Event;

// A 1920 x 1080 screen without a revur, and a 1512 x 982 one whose revur is 200 x 32.
PanelScreen plainScreen() {
    PanelScreen s;
    s.number = 1;
    s.frame = {0, 0, 1920, 1080};
    s.visibleFrame = {0, 0, 1920, 1056};
    return s;
}

PanelScreen notchedScreen() {
    PanelScreen s;
    s.number = 2;
    s.frame = {0, 0, 1512, 982};
    s.visibleFrame = {0, 0, 1512, 950};
    s.topInset = 32;
    // The two auxiliary areas flank the revur: 0–656 and 856–1512 leave it 200 wide, starting at x
    // 656.
    s.auxiliaryTopLeft = ScreenRect{0, 950, 656, 32};
    s.auxiliaryTopRight = ScreenRect{856, 950, 656, 32};
    return s;
}

class RevurShellTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    // Settings live in the fixture's temporary folder, so no test sees another's values.
    platform::Defaults store{"com.qorda.UlmarKovel", temp.path()};
    RevurSettings settings{store, {}};
    RevurState state;
    // Answers closedHasContent: whether the closed capsule has anything to show.
    bool content = false;
    bool modelExpanded = false;
    int refreshes = 0;
    // The shell's observer callback, captured by `observe`; publish() calls it.
    std::function<void()> notify;
    // Nothing queued on the main queue runs until advance or runUntilIdle, so each test decides
    // when timers fire.
    ManualExecutor main;
    platform::FakePointerWatch pointer;
    platform::FakeHotKeys keys;
    std::function<void(std::uint32_t)> hotkeyCallback;
    // One plain screen by default, with the cursor at its left edge, well away from the panel.
    std::vector<PanelScreen> screenList{plainScreen()};
    QPointF cursor{5, 500};
    std::vector<std::string> commands;
    int settingsShown = 0;
    std::unique_ptr<RevurShell> shell;

    RevurShellTest() {
        // With animation off, windows appear at full opacity and final geometry at once;
        // FadeOnlyWhenAnimating turns it back on.
        settings.setAnimate(false);
        // The services given {} are ones these tests never exercise.
        shell = std::make_unique<RevurShell>(RevurShell::Services{
            .model =
                RevurShell::Model{
                    .state = [this]() -> const RevurState& { return state; },
                    .expanded = [this] { return modelExpanded; },
                    .setExpanded = [this](bool open) { modelExpanded = open; },
                    .refresh = [this](bool) { ++refreshes; },
                    .closedHasContent = [this] { return content; },
                    .observe =
                        [this](QObject*, std::function<void()> callback) {
                            notify = std::move(callback);
                        },
                },
            .settings = settings,
            .standard = store,
            .main = main,
            .pointer = pointer,
            .keys = keys,
            .installHotKeyHandler =
                [this](std::function<void(std::uint32_t)> callback) {
                    hotkeyCallback = std::move(callback);
                },
            .screens = [this] { return screenList; },
            .cursor = [this] { return cursor; },
            .showSettings = [this] { ++settingsShown; },
            .openSession = {},
            .sendCompanionCommand = [this](const std::string& text) { commands.push_back(text); },
            .reduceMotion = {},
            .fillOpenPanel = {},
        });
    }

    void publish() {
        // The notification only schedules a layout; advancing by the debounce is what runs it.
        notify();
        main.advance(RevurShell::debounce);
    }
    bool shown() const { return shell->window() && shell->window()->isVisible(); }
    /// The window's frame in the screens' bottom-left coordinates.
    ScreenRect frame() const { return shell->windowFrame().value_or(ScreenRect{}); }
    std::optional<platform::PlistValue> strip() const {
        // Reads the strip back from the store; an empty optional means no range is published.
        return store.object(RevurShell::occupiedStripKey);
    }
};

TEST_F(RevurShellTest, StripLayoutShowsTheCapsuleOnlyWithSomethingToShow) {
    shell->start();
    // Closed, with no content and no revur, there is no window at all.
    EXPECT_FALSE(shown());
    EXPECT_EQ(shell->shownKind(), "");

    content = true;
    state.caps = true;
    publish();
    ASSERT_TRUE(shown());
    EXPECT_EQ(shell->shownKind(), "collapsed 0.0 0.0 26.0 0.0");
    auto f = frame();
    EXPECT_EQ(f.height, 26);
    EXPECT_EQ(f.maxY(), 1052); // 4 under the visible frame's top
    EXPECT_NEAR(f.midX(), 960, 0.5);
    EXPECT_FALSE(strip()); // no revur: nothing occupied

    content = false;
    state.caps = false;
    publish();
    EXPECT_FALSE(shown());
    EXPECT_EQ(shell->shownKind(), "");
}

TEST_F(RevurShellTest, HangingLayoutCoversTheRevurAndPublishesTheStrip) {
    screenList = {plainScreen(), notchedScreen()}; // the revur screen is chosen
    // Places the notched screen to the right of the plain one, so all its x values shift by 1920.
    screenList[1].frame.x = screenList[1].visibleFrame.x = 1920;
    screenList[1].auxiliaryTopLeft->x += 1920;
    screenList[1].auxiliaryTopRight->x += 1920;
    shell->start();
    ASSERT_TRUE(shown());
    // Even with nothing to show, the window covers the revur itself: its frame is the 200-wide gap
    // at 656.
    EXPECT_EQ(shell->shownKind(), "revur 200.0 32.0 32.0 0.0");
    EXPECT_EQ(frame(), (ScreenRect{1920 + 656, 950, 200, 32}));
    EXPECT_FALSE(strip());

    content = true;
    publish();
    EXPECT_EQ(shell->shownKind(), "collapsed 200.0 32.0 32.0 0.0");
    // With content the capsule widens by 162 on each side of the revur: 656 − 162 = 494 and 200 +
    // 2 × 162 = 524.
    EXPECT_EQ(frame(), (ScreenRect{1920 + 494, 950, 524, 32}));
    // The strip holds the frame's left and right x: 1920 + 494 = 2414 and 2414 + 524 = 2938.
    EXPECT_EQ(strip(), platform::PlistValue(platform::PlistArray{2414.0, 2938.0}));

    shell->expand(false, false);
    EXPECT_EQ(shell->shownKind(), "expanded 200.0 32.0 32.0 840.0");
    EXPECT_EQ(frame().width, RevurExpandedView::width);
    EXPECT_EQ(frame().maxY(), 982); // hangs from the top edge
    // The open panel publishes no strip, so the stored one is removed.
    EXPECT_FALSE(strip());

    // The setting names the plain screen.
    shell->collapse();
    settings.setDisplay("1");
    publish();
    EXPECT_EQ(shell->shownKind(), "collapsed 0.0 0.0 26.0 0.0");
    EXPECT_FALSE(strip());
}

TEST_F(RevurShellTest, DamagedStripValueIsReplaced) {
    // A value with a string element is malformed; start() overwrites it with the real range, 494
    // and 494 + 524 = 1018.
    store.set(RevurShell::occupiedStripKey, platform::PlistArray{1.0, "x"});
    screenList = {notchedScreen()};
    content = true;
    shell->start();
    EXPECT_EQ(strip(), platform::PlistValue(platform::PlistArray{494.0, 1018.0}));
    shell->expand(false, false);
    EXPECT_FALSE(strip());
}

TEST_F(RevurShellTest, OpeningTellsTheModelOnceAndClickOutsideCloses) {
    content = true;
    shell->start();
    shell->expand(false, false);
    EXPECT_TRUE(shell->expanded());
    EXPECT_TRUE(modelExpanded);
    // The model is refreshed once per opening.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(shell->clickMonitor());
    shell->expand(true, true); // already open: nothing
    EXPECT_FALSE(shell->byHover());
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(shell->window()->takesKey()); // not opened by the hot key

    // A press inside the panel does not close it.
    QRect inside = shell->window()->geometry();
    // Puts the cursor at the centre of the window's own geometry, so the press lands inside.
    cursor = inside.center();
    pointer.send(Event::leftDown);
    main.runUntilIdle();
    EXPECT_TRUE(shell->expanded());

    cursor = QPointF(5, 700);
    pointer.send(Event::rightDown);
    EXPECT_TRUE(shell->expanded()); // closed later, on the main queue
    main.runUntilIdle();
    EXPECT_FALSE(shell->expanded());
    EXPECT_FALSE(modelExpanded);
    EXPECT_FALSE(shell->clickMonitor());
    EXPECT_EQ(shell->shownKind(), "collapsed 0.0 0.0 26.0 0.0");

    // Closed, a press elsewhere changes nothing.
    pointer.send(Event::leftDown);
    main.runUntilIdle();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RevurShellTest, ClickOpensAndEscapeCloses) {
    content = true;
    shell->start();
    // A click on the capsule opens it the same way expand() does, including the one refresh.
    QTest::mouseClick(shell->host(), Qt::LeftButton);
    EXPECT_TRUE(shell->expanded());
    EXPECT_EQ(refreshes, 1);
    // The open panel's actions each close it first.
    auto* view = shell->host()->findChild<RevurExpandedView*>();
    ASSERT_TRUE(view);
    view->actions().onOpenQueue();
    EXPECT_FALSE(shell->expanded());
    // The queue action reaches the companion as the command "queue".
    EXPECT_EQ(commands, std::vector<std::string>{"queue"});

    shell->expand(false, false);
    shell->host()->findChild<RevurExpandedView*>()->actions().onSettings();
    EXPECT_FALSE(shell->expanded());
    EXPECT_EQ(settingsShown, 1);

    shell->expand(false, false);
    // Escape sent to the window closes the panel.
    QTest::keyClick(shell->window(), Qt::Key_Escape);
    EXPECT_FALSE(shell->expanded());
}

TEST_F(RevurShellTest, HotkeyOpeningTakesTheKeyboard) {
    content = true;
    shell->start();
    // Opening by hot key makes the window take the keyboard; the second press closes it and gives
    // the keyboard back.
    shell->toggleFromHotkey();
    EXPECT_TRUE(shell->expanded());
    EXPECT_TRUE(shell->byHotkey());
    EXPECT_TRUE(shell->window()->takesKey());
    shell->toggleFromHotkey();
    EXPECT_FALSE(shell->expanded());
    EXPECT_FALSE(shell->window()->takesKey());

    // Asked for by a text field of the open panel.
    shell->takeKeyFocus(); // closed: nothing
    EXPECT_FALSE(shell->wantsKeys());
    shell->hoverChanged(true);
    main.advance(PanelGestures::hoverOpenDelay);
    ASSERT_TRUE(shell->byHover());
    // Taking key focus turns a hover opening into a keyboard one, so the hover close timer no
    // longer applies.
    shell->takeKeyFocus();
    EXPECT_TRUE(shell->window()->takesKey());
    EXPECT_FALSE(shell->byHover());
    shell->hoverChanged(false);
    main.advance(1);
    EXPECT_TRUE(shell->expanded()); // leaving no longer closes it
    shell->collapse();
    EXPECT_FALSE(shell->wantsKeys());
}

TEST_F(RevurShellTest, HoverTimers) {
    content = true;
    shell->start();
    shell->hoverChanged(true);
    // 0.29 s is short of the 0.3 s open delay, so leaving cancels the opening.
    main.advance(0.29);
    shell->hoverChanged(false); // left before 0.3 s
    main.advance(1);
    EXPECT_FALSE(shell->expanded());

    shell->hoverChanged(true);
    main.advance(0.3);
    ASSERT_TRUE(shell->expanded());
    EXPECT_TRUE(shell->byHover());
    shell->hoverChanged(false);
    // 0.5 s is short of the 0.6 s close delay, and returning cancels the pending close.
    main.advance(0.5);
    shell->hoverChanged(true); // back within 0.6 s
    main.advance(1);
    EXPECT_TRUE(shell->expanded());
    shell->hoverChanged(false);
    main.advance(0.6);
    EXPECT_FALSE(shell->expanded());

    // Opened by a click: leaving keeps it open.
    shell->expand(false, false);
    shell->hoverChanged(false);
    // Leaving a panel opened by a click starts no close timer.
    EXPECT_FALSE(shell->closeTimerPending());
    shell->collapse();

    // A drop keeps a hover-opened panel open.
    shell->hoverChanged(true);
    main.advance(0.3);
    shell->hoverChanged(false);
    // keepOpenForDrop cancels the close that leaving had already started.
    shell->keepOpenForDrop();
    main.advance(1);
    EXPECT_TRUE(shell->expanded());
    shell->collapse();

    settings.setOpenOnHover(false);
    // With hover opening off, entering starts no open timer.
    shell->hoverChanged(true);
    EXPECT_FALSE(shell->openTimerPending());
    main.advance(1);
    EXPECT_FALSE(shell->expanded());
}

TEST_F(RevurShellTest, HotkeyRegistrationFollowsTheSetting) {
    using platform::HotKeys;
    shell->start();
    ASSERT_EQ(keys.registered.size(), 1u); // the default ⌃⌥ N
    auto [combo, identifier] = keys.registered.begin()->second;
    EXPECT_EQ(combo, (HotKeys::Combo{'n', HotKeys::control | HotKeys::option}));
    EXPECT_EQ(identifier.signature, PanelGestures::hotkeySignature);
    EXPECT_EQ(identifier.id, PanelGestures::hotkeyID);
    ASSERT_TRUE(hotkeyCallback);
    content = true;
    hotkeyCallback(identifier.id);
    EXPECT_TRUE(shell->expanded());
    hotkeyCallback(identifier.id);
    EXPECT_FALSE(shell->expanded());

    // "none" unregisters the key and clears the shell's reference, and nothing is reported as
    // taken.
    settings.setHotkey("none");
    main.runUntilIdle();
    EXPECT_TRUE(keys.registered.empty());
    EXPECT_FALSE(shell->hotkeyRef());
    EXPECT_FALSE(settings.hotkeyTaken());

    // Makes the fake report this combination as already held, so registering it fails and the
    // setting records it as taken.
    keys.taken.push_back({' ', HotKeys::control | HotKeys::option});
    settings.setHotkey("ctrlOptSpace");
    main.runUntilIdle();
    EXPECT_TRUE(keys.registered.empty());
    EXPECT_TRUE(settings.hotkeyTaken());

    settings.setHotkey("cmdOptN");
    main.runUntilIdle();
    ASSERT_EQ(keys.registered.size(), 1u);
    EXPECT_EQ(keys.registered.begin()->second.first,
              (HotKeys::Combo{'n', HotKeys::command | HotKeys::option}));
    EXPECT_FALSE(settings.hotkeyTaken());

    // An unknown name registers nothing and is not reported as taken.
    settings.setHotkey("nonsense");
    main.runUntilIdle();
    EXPECT_TRUE(keys.registered.empty());
    EXPECT_FALSE(settings.hotkeyTaken());
}

// A wheel event at (10, 10) with the given pixel and angle deltas, phase and natural-scrolling
// flag.
QWheelEvent wheel(QPoint pixels, QPoint angle, Qt::ScrollPhase phase, bool inverted = false) {
    return QWheelEvent(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton,
                       Qt::NoModifier, phase, inverted);
}

TEST_F(RevurShellTest, SwipesOverTheWindow) {
    content = true;
    shell->start();
    // Sends to the child under (10, 10) when there is one, so the event passes through the widget
    // a user would point at.
    auto send = [&](QWheelEvent event) {
        QApplication::sendEvent(shell->host()->childAt(10, 10) ? shell->host()->childAt(10, 10)
                                                               : shell->host(),
                                &event);
    };
    // A trackpad with natural scrolling: fingers down give a positive delta.
    send(wheel({0, 20}, {0, 20}, Qt::ScrollBegin, true));
    send(wheel({0, 20}, {0, 20}, Qt::ScrollUpdate, true));
    // Two trackpad updates of 20 are enough to open.
    EXPECT_TRUE(shell->expanded());
    send(wheel({0, 200}, {0, 200}, Qt::ScrollMomentum, true));
    send(wheel({0, 0}, {0, 0}, Qt::ScrollEnd, true));
    shell->collapse();

    // Three wheel notches toward the user.
    for (int i = 0; i < 2; ++i)
        send(wheel({}, {0, -120}, Qt::NoScrollPhase));
    // Two notches of 120 are not enough and the third opens, so the threshold lies between 240 and
    // 360.
    EXPECT_FALSE(shell->expanded());
    send(wheel({}, {0, -120}, Qt::NoScrollPhase));
    EXPECT_TRUE(shell->expanded());

    // Upward, over the open panel's scrolling list: the list scrolls.
    auto* list = shell->host()->findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    // Four notches up over the list's viewport scroll the list instead of closing the panel.
    for (int i = 0; i < 4; ++i) {
        auto event = wheel({}, {0, 120}, Qt::NoScrollPhase);
        QApplication::sendEvent(list->viewport(), &event);
    }
    EXPECT_TRUE(shell->expanded());
    // Elsewhere in the panel it closes.
    for (int i = 0; i < 3; ++i)
        send(wheel({}, {0, 120}, Qt::NoScrollPhase));
    EXPECT_FALSE(shell->expanded());

    // With swipes off, even five notches open nothing.
    settings.setSwipe(false);
    for (int i = 0; i < 5; ++i)
        send(wheel({}, {0, -120}, Qt::NoScrollPhase));
    EXPECT_FALSE(shell->expanded());
}

TEST_F(RevurShellTest, FileDragTowardThePanelOpensIt) {
    // Only the shelf block takes file drops, so drag opening needs it in the layout.
    settings.setBlocks({RevurBlock::shelf});
    content = true;
    shell->start();
    // Qt's coordinates: 1080 - y; the zone is within 44 of the top and 220 of the centre.
    cursor = QPointF(1000, 30);
    pointer.send(Event::leftDown);
    // A drag offering only text is ignored.
    pointer.startDrag(false); // text only
    pointer.send(Event::leftDragged);
    EXPECT_FALSE(shell->expanded());

    pointer.send(Event::leftDown);
    pointer.send(Event::leftDragged); // files, but no new drag since the press
    pointer.offersFiles = true;
    pointer.send(Event::leftDragged);
    EXPECT_FALSE(shell->expanded());

    cursor = QPointF(1000, 50); // 50 under the top
    pointer.startDrag(true);
    pointer.send(Event::leftDragged);
    EXPECT_FALSE(shell->expanded());
    cursor = QPointF(1000, 30);
    pointer.send(Event::leftDragged);
    EXPECT_TRUE(shell->expanded());
    shell->collapse();

    settings.setBlocks({RevurBlock::sessions}); // no shelf: no opening
    pointer.send(Event::leftDown);
    pointer.startDrag(true);
    pointer.send(Event::leftDragged);
    EXPECT_FALSE(shell->expanded());
}

TEST_F(RevurShellTest, DataChangesKeepTheViewAndAccentRebuildsIt) {
    content = true;
    state.caps = true;
    shell->start();
    // A QPointer, so the test can tell when the old host is deleted.
    QPointer<QWidget> host = shell->host();
    auto* view = host->findChild<RevurCollapsedView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->left().which, EarItem::Which::caps);

    // A burst of changes is one layout, 50 ms after the last.
    state.caps = false;
    state.asks.resize(2);
    notify();
    // Trace of the 50 ms debounce: the second notify at 0.04 s restarts it, 0.04 s later it is
    // still pending, and the 0.01 s below completes 0.05 s after the last change.
    main.advance(0.04);
    notify();
    main.advance(0.04);
    EXPECT_EQ(view->left().which, EarItem::Which::caps);
    double narrow = frame().width;
    main.advance(0.01);
    EXPECT_EQ(shell->host(), host.data());
    EXPECT_EQ(view->left().which, EarItem::Which::asks);
    // The capsule hugs its new content, still centred.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(frame().width, narrow);
    EXPECT_NEAR(frame().midX(), 960, 0.5);

    // An accent change rebuilds the view. The old host is deleted later, so deferred deletes are
    // flushed before the QPointer is checked.
    settings.setAccent("blue");
    main.runUntilIdle();
    main.advance(RevurShell::debounce);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(host);
    EXPECT_TRUE(shell->host());
}

TEST_F(RevurShellTest, FadeOnlyWhenAnimating) {
    content = true;
    shell->start();
    // With animation off the window sits at full opacity.
    EXPECT_EQ(shell->window()->windowOpacity(), 1.0);
    settings.setAnimate(true);
    shell->expand(false, false);
    EXPECT_LT(shell->window()->windowOpacity(), 1.0); // fading in
    shell->collapse();
    EXPECT_EQ(shell->window()->windowOpacity(), 1.0); // closing never fades
}

TEST_F(RevurShellTest, NoScreenHidesTheWindow) {
    content = true;
    shell->start();
    ASSERT_TRUE(shown());
    // Without any screen the window hides and the kind is empty; a screen coming back shows it
    // again.
    screenList.clear();
    publish();
    EXPECT_FALSE(shown());
    EXPECT_EQ(shell->shownKind(), "");
    screenList = {plainScreen()};
    publish();
    EXPECT_TRUE(shown());
}

} // namespace
} // namespace ulmar

namespace ulmar {
namespace {

// Counts paint events on the object it filters; returning false lets each paint go ahead.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(RevurShellTest, IdleClosedPanelNeitherRedrawsNorPolls) {
    content = true;
    state.asks.resize(3);
    shell->start();
    auto* view = shell->host()->findChild<RevurCollapsedView*>();
    ASSERT_TRUE(view);
    // Lets the first paints finish before counting starts.
    QCoreApplication::processEvents();
    PaintCounter counter;
    view->installEventFilter(&counter);
    QRect geometry = shell->window()->geometry();
    // The model's ten-second cycle publishes the same values again.
    for (int tick = 0; tick < 10; ++tick) {
        state.now = state.now + 10;
        publish();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(shell->window()->geometry(), geometry);
    EXPECT_EQ(main.pending(), 0u); // no timer left behind
    view->removeEventFilter(&counter);
}

} // namespace
} // namespace ulmar
