// Draws each section of the settings form, filled from fixed example data, into
// docs/settings-<section>.png. Everything it touches lives in a temporary folder.
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/Executor.h"
#include "Platform/Defaults.h"
#include "Platform/Fakes/FakeCalendarStore.h"
#include "Platform/Fakes/FakeLoginItem.h"
#include "Platform/Fakes/FakeNotificationCenter.h"
#include "Platform/Fakes/FakeWorkspace.h"
#include "SessionCore/Permissions/PermissionHook.h"
#include "Ulmar_Kovel/Settings/RevurSettingsView.h"
#include "Ulmar_Kovel/Shell/ModuleRuntime.h"
#include "Ulmar_Kovel/Shell/PanelSetup.h"

#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace ulmar;
namespace fs = std::filesystem;
using S = SettingsForm::Section;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings-sections OUTPUT-FOLDER\n");
        return 2;
    }
    // Made absolute first, so the output folder stays what the caller meant while the environment
    // below is redirected to the temporary folder.
    const fs::path output = fs::absolute(argv[1]);
    char pattern[] = "/tmp/settings-sections-XXXXXX";
    // mkdtemp replaces the X's in `pattern` with a unique suffix and creates the folder. If that
    // fails, the tool exits with status 1 and writes nothing.
    if (!mkdtemp(pattern)) return 1;
    const fs::path temp = pattern;
    // HOME and the XDG folders point inside the temporary folder, so any file read or written
    // under them belongs to this run and is removed at the end.
    setenv("HOME", (temp / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    // Overwrite is 0, so a platform already set in the environment is kept. Otherwise the
    // offscreen platform lets the form draw without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Created after the environment is set, because Qt reads the platform variable when the
    // application starts.
    QApplication application(argc, argv);

    platform::Defaults standard{"com.qorda.UlmarKovel", temp / "prefs"};
    platform::Defaults companion{"com.qorda.UlmarBrenn", temp / "prefs", true};
    platform::FakeWorkspace workspace;
    platform::FakeNotificationCenter center;
    platform::FakeLoginItem loginItem;
    // Work posted to these executors waits until runUntilIdle is called on them below.
    ManualExecutor main, background;
    ManualClock clock;
    ModuleRuntime runtime(ModuleRuntime::Services{
        .standard = standard,
        .companion = companion,
        .workspace = workspace,
        .center = center,
        .loginItem = loginItem,
        .main = main,
        .background = background,
        .clock = clock,
        .arguments = {"ulmar-kovel"},
        .terminate = [] {},
        .updateSteps = {},
        .bundle = {"1.4", "7", "/opt/Ulmar Kovel.app"},
        .programFolders = {},
        .pid = 4242,
    });
    configureRuntime(
        runtime, [] {}, [] {});

    // The companion callback always answers the same fixed pair, so every section sees one set of
    // companion flags.
    RevurSettings settings(standard, [] { return RevurSettings::Companion{true, false}; });
    settings.setBlocks({RevurBlock::sessions, RevurBlock::quota, RevurBlock::queue, RevurBlock::mac,
                        RevurBlock::dev, RevurBlock::calendar, RevurBlock::system,
                        RevurBlock::shortcuts, RevurBlock::shelf});
    settings.setProviders({"claude", "codex"});
    settings.setCalendarExcluded({"holidays"});
    settings.setShortcuts({"Deploy staging", "Old backup"});
    settings.setSysSound(true);
    // The calendar folder lies under the temporary home, like every other path the form is given.
    standard.set("calendarFolder", platform::PlistValue((temp / "home/.calendars").string()));

    platform::FakeCalendarStore::State store;
    using Colour = platform::CalendarStore::Colour;
    // Three fixed calendars. The one with id "holidays" was marked excluded above, so the calendar
    // section shows one excluded row.
    store.calendars = {{"home", "Дом", "", Colour{0.95, 0.6, 0.2}, false},
                       {"work", "Работа", "ana@example.com", Colour{0.3, 0.55, 1.0}, false},
                       {"holidays", "Праздники", "ana@example.com", Colour{0.4, 0.8, 0.5}, false}};
    // Each call to the factory builds a new fake store from `store`.
    RevurCalendar calendar([&] { return std::make_unique<platform::FakeCalendarStore>(store); },
                           main, "");

    // The form reads this one fixed state through the `state` callback by reference, and nothing
    // changes it afterwards.
    RevurState state;
    state.veskoInstalled = true;
    state.veskoVersion = "2.4";
    state.calendarAccess = RevurCalendar::Access::granted;
    state.hook = PermissionHook::State::elsewhere;

    RevurSettingsView::Services services{
        .settings = settings,
        .model = {.state = [&]() -> const RevurState& { return state; },
                  .refreshFast = [] {},
                  .readHookState = [] {}},
        .calendar = calendar,
        .shortcutNames =
            [] {
                return std::vector<std::string>{"Deploy staging", "Focus", "Tea"};
            },
        .background = background,
        .main = main,
        .workspace = workspace,
        .executablePath = [] { return std::optional<std::string>(); },
        .hookSettings = temp / "home/.claude/settings.json",
        .runtime = runtime,
        .phone =
            [] {
                return RevurPhoneRow::State{true, false, 1};
            },
        .openPhoneSheet = {},
        .companionPage = "https://updates.qorda.com/apps/brenn/",
        .home = (temp / "home").string(),
    };
    RevurSettingsView form(services, {{"1", "Встроенный дисплей"}, {"2", "DELL U2720Q"}}, false);
    form.show();
    // Each pass runs the background work, then the main work, and loops until a pass runs nothing
    // on both. A reply posted from one executor to the other therefore still runs before the form
    // is drawn.
    while (background.runUntilIdle() + main.runUntilIdle() > 0) {
    }
    // Lets Qt handle the events and layout left by the posted work, so the size hint below
    // reflects the filled form.
    application.processEvents();
    // As tall as the form wants at the window's width, so nothing is squeezed.
    form.resize(520, std::max(form.sizeHint().height(), form.heightForWidth(520)));
    application.processEvents();

    // Twelve sections, each with the file name part used for its image.
    const std::pair<S, const char*> names[] = {
        {S::blocks, "blocks"},       {S::quota, "quota"},         {S::calendar, "calendar"},
        {S::system, "system"},       {S::shortcuts, "shortcuts"}, {S::shelf, "shelf"},
        {S::hook, "hook"},           {S::opening, "opening"},     {S::look, "look"},
        {S::companion, "companion"}, {S::phone, "phone"},         {S::app, "app"}};
    int failures = 0;
    // A section that is missing or fails to save is reported and counted, and the loop goes on
    // with the rest.
    for (const auto& [section, name] : names) {
        QWidget* widget = form.section(section);
        fs::path file = output / (std::string("settings-") + name + ".png");
        if (!widget || !widget->grab().save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "settings-sections: %s not written\n", file.c_str());
            ++failures;
        }
    }
    std::error_code ignored;
    // The temporary folder is removed whatever happened to the images. Removal errors are ignored,
    // and the exit status reflects only failed images.
    fs::remove_all(temp, ignored);
    return failures == 0 ? 0 : 1;
}
