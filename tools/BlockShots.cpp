// Draws every block of the open panel from fixed fixtures and saves the column as a PNG
// (docs/open-panel-blocks.png by default). Run with QT_QPA_PLATFORM=offscreen.

#include "Platform/Calendar.h"
#include "Ulmar_Kovel/Blocks/BlockWidgets.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

using namespace ulmar;

namespace {

// Builds an agenda event that always lasts half an hour (1800 seconds) from its start, taking the
// colour as three separate components.
AgendaEvent event(std::string id, std::string title, Date start, std::vector<std::string> texts,
                  double r, double g, double b) {
    AgendaEvent e;
    e.id = id;
    e.title = std::move(title);
    e.start = start;
    e.end = start + 1800;
    e.texts = std::move(texts);
    e.red = r, e.green = g, e.blue = b;
    return e;
}

// Fills every block's state at offsets from now: the soon meeting in 4 minutes (240 s), the review
// in 1.5 hours (5400 s), the lunch in 2.5 hours (9000 s) and tomorrow's event in 20 hours (72000
// s).
RevurState fixture(Date now) {
    RevurState s;
    s.now = now;
    s.calendarAccess = RevurCalendar::Access::granted;
    s.agenda.soon = event("s", "Дизайн-ревью", now + 240, {"https://zoom.us/j/42"}, 0.3, 0.6, 1);
    s.agenda.allDay = {event("a", "Отпуск Ани", now, {}, 0.9, 0.4, 0.4)};
    auto review = event("r", "Планирование спринта", now + 5400,
                        {"https://meet.google.com/abc-defg-hij"}, 0.2, 0.1, 0);
    auto lunch = event("l", "Обед с командой", now + 9000, {}, 0.4, 0.8, 0.5);
    lunch.tentative = true;
    s.agenda.rest = {review, lunch};
    s.agenda.more = 2;
    // The morning event falls on the next day because 72000 seconds after now is 20 hours on.
    s.agenda.tomorrow = event("t", "Стендап", now + 72000, {"https://zoom.us/j/7"}, 0.3, 0.6, 1);
    s.timerDone = RevurTimer(RevurTimer::Kind::focus, 25, now - 30);
    s.capture.microphones = {{1, "MacBook Microphone", false, true, 0}};
    s.capture.mutableIDs = {1};
    s.capture.users = {"Zoom"};
    s.capture.camera = true;
    s.caps = true;
    s.layout = RevurSystem::Layout{"Русская", false};
    s.sound.outputs = {{1, "Динамики", true, false, 0}, {2, "AirPods Pro", true, false, 0}};
    s.sound.inputs = {{3, "Микрофон", false, true, 0}};
    s.sound.output = 2;
    s.sound.input = 3;
    s.sound.outputName = "AirPods Pro";
    s.playing = RevurSystem::Playing{"Spotify", "Weightless", "Marconi Union", true};
    s.shortcutRunning = "Сделать скриншот";
    // The name is wrapped in the Unicode first-strong-isolate and pop-directional-isolate marks so
    // its direction is kept apart from the surrounding text.
    s.shortcutNote = RevurNote{"Готово: \u2068Ночной режим\u2069", false, now + 4};
    s.note = "Позвонить в банк до 16:00\nКупить кофе";
    // The running timer started 300 seconds before now, and the finished focus timer 30 seconds
    // before it.
    s.timer = RevurTimer(RevurTimer::Kind::plain, 25, now - 300);
    RevurActivity build;
    // The build has a detail line and a percentage, the backup only a start time, and the tests
    // are done, so three activity forms appear.
    build.id = "b", build.title = "Сборка релиза", build.detail = "arm64", build.percent = 64;
    build.started = now - 400;
    RevurActivity backup;
    backup.id = "k", backup.title = "Резервная копия", backup.started = now - 780;
    RevurActivity done;
    done.id = "d", done.title = "Тесты", done.state = RevurActivity::State::done;
    s.activities = {build, backup, done};
    TestFlightWatch watch;
    watch.bundleID = "com.example.app", watch.name = "Example", watch.version = "2.1";
    watch.build = "57", watch.state = TestFlightWatch::State::processing;
    s.watches = {watch};
    SimLedger::Device sim1, sim2;
    sim1.udid = "A", sim1.name = "iPhone 16 Pro", sim1.ai = true;
    sim2.udid = "B", sim2.name = "iPad Air", sim2.ai = true, sim2.inJob = true;
    s.simulators = {sim1, sim2};
    s.ports = {{5173, 100, "node", "vite", true}, {8000, 200, "python3", "", false}};
    s.checks.at = now - 60;
    s.checks.checks = {{"acme/app", 128, "Перенести настройки в отдельное окно",
                        "https://github.com/acme/app/pull/128", PullRequestCheck::State::running},
                       {"acme/site", 9, "Новая главная", "https://github.com/acme/site/pull/9",
                        PullRequestCheck::State::passed}};
    MacsBeacon::Mac studio, mini;
    studio.id = "1", studio.name = "Mac Studio", studio.reachable = true;
    studio.level = "critical", studio.aiTasks = 2;
    mini.id = "2", mini.name = "Mac mini", mini.reachable = false;
    s.macs = {studio, mini};
    for (int day = 7; day >= 0; --day)
        s.history.push_back({"claude|week", now - day * 86400.0, 100 - (7 - day) * 11, {}});
    return s;
}

} // namespace

// The first argument, if given, replaces the default output path; any other arguments go to
// QApplication.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString output = argc > 1 ? argv[1] : "docs/open-panel-blocks.png";
    QTemporaryDir temp;
    // Preferences live in a temporary folder that is removed at exit, so the settings below never
    // reach the real store.
    platform::Defaults store("com.qorda.UlmarKovel", temp.path().toStdString());
    RevurSettings settings(store, {});
    settings.setSysSound(true);
    settings.setSysPlayer(true);
    settings.setShortcuts({"Сделать скриншот", "Ночной режим", "Тихий режим"});

    Date now{1773061200}; // 2026-03-09 13:00 UTC
    RevurState state = fixture(now);
    BlockActions actions;

    QWidget panel;
    panel.setStyleSheet("background: #1c1c1e;");
    // The width is fixed and the height follows the content through adjustSize.
    panel.setFixedWidth(420);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(14);

    auto* timer = new TimerMenuWidget(actions);
    timer->setState(state, settings.timerSound());
    // The timer menu sits at the right edge, the other blocks take the full column width.
    column->addWidget(timer, 0, Qt::AlignRight);
    column->addWidget(new MeetingRowWidget(*state.agenda.soon, now, actions));
    auto* calendar = new CalendarBlockWidget(actions, platform::Calendar("Europe/Moscow"), "ru_RU");
    calendar->setState(state);
    column->addWidget(calendar);
    auto* system = new SystemLinesWidget(actions);
    system->setState(state);
    column->addWidget(system);
    auto* sound = new SoundBlockWidget(actions);
    sound->setState(state, settings, 80);
    column->addWidget(sound);
    auto* shortcuts = new ShortcutsBlockWidget(actions);
    shortcuts->setState(state, settings);
    column->addWidget(shortcuts);
    auto* note = new NoteBlockWidget(actions);
    note->setState(state);
    column->addWidget(note);
    // The scripts and Macs blocks are built without actions, unlike the rest.
    auto* scripts = new ScriptsBlockWidget;
    scripts->setState(state);
    column->addWidget(scripts);
    auto* dev = new DevBlockWidget(actions);
    dev->setState(state);
    column->addWidget(dev);
    auto* github = new GitHubBlockWidget(actions);
    github->setState(state);
    column->addWidget(github);
    auto* macs = new MacsBlockWidget;
    macs->setState(state);
    column->addWidget(macs);
    auto* quota = new BlockText("Claude · неделя: 23 %", Tint::primary, 12);
    column->addWidget(quota);
    column->addWidget(new QuotaSparkWidget(state.history, now));

    // The panel is laid out, shown and given one event pass before the rows are hovered, so they
    // exist in their final form.
    panel.adjustSize();
    panel.show();
    QApplication::processEvents();
    // The hover-only buttons, as under the pointer.
    for (auto* row : dev->findChildren<HoverRow*>())
        row->setHovered(true);
    // Hovering adds buttons, so the size is recomputed and events processed again before the grab.
    panel.adjustSize();
    QApplication::processEvents();
    // grab() renders the widget into a pixmap and save() chooses the format from the file
    // extension; on failure the tool prints the path and returns 1.
    if (!panel.grab().save(output)) {
        std::fprintf(stderr, "block-shots: cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("block-shots: %s\n", qPrintable(output));
    return 0;
}
