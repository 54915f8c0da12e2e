// Shows the panel window with a made-up state on the X display in $DISPLAY, for the
// screenshots in docs/: `panel-shots waiting|low-quota|open`. Runs until killed.
#include "BrennCore/Store/Executor.h"
#include "Platform/Fakes/FakeHotKeys.h"
#include "Platform/Fakes/FakePointerWatch.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"
#include "Ulmar_Kovel/Panel/NoticeRow.h"
#include "Ulmar_Kovel/Panel/RevurExpandedView.h"
#include "Ulmar_Kovel/Panel/RevurShell.h"
#include "Ulmar_Kovel/Shell/MainThreadExecutor.h"

#include <QApplication>
#include <QBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ulmar;

namespace {

// Builds a fixed RevurState for one of three scenes and keeps the panel shell running on the xcb
// platform until the process is killed. The waiting and open scenes get two sessions, one waiting
// since 240 seconds and one working since 600 seconds before now, with a single quota provider;
// low-quota gets two providers and a focus timer of 25 that began 300 seconds earlier. The shell
// starts with fake pointer and hot-key sources and model hooks that do nothing, so the state never
// changes after start. For open, the shell is expanded and three notice rows go straight into the
// expanded view's block column. Settings go to the folder in PANEL_SHOTS_PREFERENCES, else a fixed
// /tmp path.
LiveProgress::Item session(std::string title, LiveProgress::State state, Date since) {
    LiveProgress::Item item;
    item.id = title;
    item.title = std::move(title);
    item.state = state;
    item.since = since;
    item.kind = "claude";
    return item;
}

AIQuota::Provider provider(std::string id, std::int64_t fiveHour, std::int64_t week, Date now) {
    AIQuota::Provider p;
    p.id = std::move(id);
    p.windows.emplace_back(AIQuota::Window::Kind::fiveHour, std::nullopt, fiveHour, now + 7200);
    p.windows.emplace_back(AIQuota::Window::Kind::week, std::nullopt, week, now + 300000);
    // Read two minutes before now, so the quota shows as recently read.
    p.readAt = now - 120;
    return p;
}

RevurNotice notice(RevurNotice::Kind kind, RevurNotice::Level level, std::string name,
                   std::optional<std::int64_t> number, std::string text = {}) {
    RevurNotice n;
    n.kind = kind;
    n.level = level;
    n.name = std::move(name);
    n.number = number;
    n.text = std::move(text);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    std::string scene = argc > 1 ? argv[1] : "";
    if (scene != "waiting" && scene != "low-quota" && scene != "open") {
        std::fprintf(stderr, "usage: panel-shots waiting|low-quota|open\n");
        return 2;
    }
    // Set before QApplication is built, since the platform plugin is chosen when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    MainThreadExecutor main;
    platform::Defaults store("com.qorda.UlmarKovel.shots",
                             std::getenv("PANEL_SHOTS_PREFERENCES")
                                 ? std::getenv("PANEL_SHOTS_PREFERENCES")
                                 : "/tmp/panel-shots-preferences");
    RevurSettings settings(store, {});
    settings.setBlocks({RevurBlock::sessions, RevurBlock::quota, RevurBlock::mac});
    settings.setProviders({"claude", "codex"});
    // Animation is off so the window shows each state settled rather than mid-transition.
    settings.setAnimate(false);

    RevurState state;
    Date now = Date::now();
    state.now = now;
    using State = LiveProgress::State;
    if (scene == "waiting" || scene == "open") {
        state.sessions = {session("Миграция базы", State::waiting, now - 240),
                          session("Рефакторинг", State::working, now - 600)};
        state.quota.providers = {provider("claude", 64, 81, now)};
    } else {
        state.quota.providers = {provider("claude", 12, 40, now), provider("codex", 70, 90, now)};
        state.timer = RevurTimer(RevurTimer::Kind::focus, 25, now - 300);
    }
    platform::FakePointerWatch pointer;
    platform::FakeHotKeys keys;
    RevurShell shell(RevurShell::Services{
        .model = RevurShell::Model{
            .state = [&]() -> const RevurState& { return state; },
            .expanded = [] { return false; },
            .setExpanded = [](bool) {},
            .refresh = [](bool) {},
            .closedHasContent = [&] { return derived::closedHasContent(state, settings); },
            .observe = [](QObject*, std::function<void()>) {},
        },
        .settings = settings,
        .standard = store,
        .main = main,
        .pointer = pointer,
        .keys = keys,
        .installHotKeyHandler = {},
        .screens = {},
        .cursor = {},
        .showSettings = {},
        .openSession = {},
        .sendCompanionCommand = {},
        .reduceMotion = {},
        .fillOpenPanel = {},
    });
    shell.start();
    if (scene == "open") {
        shell.expand(false, false);
        // The expanded view is found among the host's children, so it must already exist after
        // expand.
        auto* view = shell.host()->findChild<RevurExpandedView*>();
        using Kind = RevurNotice::Kind;
        using Level = RevurNotice::Level;
        for (const auto& n :
             {notice(Kind::lowDisk, Level::warning, "", 9),
              notice(Kind::jobFailed, Level::critical, "Сборка iOS", 65, "timedOut"),
              notice(Kind::guardPaused, Level::info, "", 12)})
            view->blockColumn()->addWidget(
                new NoticeRow(n, {}, true, state.veskoTalks, state.veskoInstalled, {}));
    }
    // The event loop has no exit path here, so the window stays up until the process is killed.
    return application.exec();
}
