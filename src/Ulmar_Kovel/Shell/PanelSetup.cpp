/*
 * Sets up and runs the panel program. It picks a display and a language, records right-to-left
 * layout in the argument domain, makes the Qt application and makes sure only one copy runs. It
 * then builds the per-process PanelProgram, whose runtime and settings window the shared()
 * accessors return. The launch sequence is queued to run on the loop's first turn. A second launch
 * reaches this copy through SingleInstance and becomes a reopen, and SIGTERM and SIGINT reach the
 * loop through a socket pair and quit it.
 */
#include "Ulmar_Kovel/Shell/PanelSetup.h"

#include "BrennCore/Cleanup/Bundles.h"
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/WorkQueues.h"
#include "BrennCore/Updates/SelfUpdate.h"
#include "Platform/Folders.h"
#include "Platform/Languages.h"
#include "Platform/LoginItem.h"
#include "Ulmar_Kovel/Model/RevurModel.h"
#include "Ulmar_Kovel/Panel/RevurShell.h"
#include "Ulmar_Kovel/Settings/RevurSettingsWindow.h"
#include "Ulmar_Kovel/Shell/MainThreadExecutor.h"
#include "Ulmar_Kovel/Shell/ModuleRuntime.h"
#include "Ulmar_Kovel/Shell/SingleInstance.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#ifndef ULMAR_KOVEL_VERSION
// Builds that define no version report "0" for both version and build.
#define ULMAR_KOVEL_VERSION "0"
#endif
#ifndef ULMAR_KOVEL_BUILD
#define ULMAR_KOVEL_BUILD "0"
#endif

namespace ulmar {

namespace {

constexpr const char* bundleID = "com.qorda.UlmarKovel";
constexpr const char* statusSymbolName = "rectangle.topthird.inset.filled";

// The folder holding the running program file, or an empty path when that file is unknown. It
// becomes the bundle path that the updater checks against the program folders and hands to the
// swap.
std::filesystem::path programFolder() {
    auto program = platform::AutostartLoginItem::runningProgram();
    return program.empty() ? program : program.parent_path();
}

/// The own update's steps: the family feed, the verified download and the swap script.
ModuleUpdater::Steps selfUpdateSteps() {
    // Each step converts between ModuleUpdater's Release and SelfUpdate's by copying the same four
    // fields in order.
    ModuleUpdater::Steps steps;
    steps.check = [](const SelfUpdate::Product& product, const std::string& version,
                     const std::string& build) -> std::optional<ModuleUpdater::Release> {
        auto release = SelfUpdate::check(product, version, build);
        if (!release) return std::nullopt;
        return ModuleUpdater::Release{release->version, release->build, release->url,
                                      release->sha256};
    };
    // The download's progress callback ignores every step.
    steps.download = [](const ModuleUpdater::Release& release, const SelfUpdate::Product& product) {
        return SelfUpdate::download(
            SelfUpdate::Release{release.version, release.build, release.url, release.sha256},
            product, [](SelfUpdate::Step) {});
    };
    steps.swapAndRelaunch = [](const std::filesystem::path& installed,
                               const std::filesystem::path& fresh, pid_t pid, bool relaunch,
                               const SelfUpdate::Product& product) {
        SelfUpdate::swapAndRelaunch(installed, fresh, pid, relaunch, product);
    };
    return steps;
}

/// The parts of the running program that exist once per process, for the life of its loop.
class PanelProgram {
public:
    // Members are made in declaration order: loginItem before runtime, which holds a reference to
    // it, and runtime before settings, which is given it.
    explicit PanelProgram(std::vector<std::string> arguments)
        : loginItem(platform::AutostartLoginItem::autostartFolder(), bundleID,
                    platform::AutostartLoginItem::runningProgram(),
                    {ModuleRuntime::loginItemArgument}),
          runtime(ModuleRuntime::Services{
              .standard = platform::Defaults::standard(),
              .companion = platform::Defaults::foreign(std::string(SelfUpdate::companionBundleID)),
              .workspace = platform::LinuxWorkspace::shared(),
              .center = platform::DBusNotificationCenter::shared(),
              .loginItem = loginItem,
              .main = MainThreadExecutor::shared(),
              .background = backgroundExecutor(),
              .clock = Clock::system(),
              .arguments = std::move(arguments),
              .terminate = [] { QCoreApplication::quit(); },
              .updateSteps = selfUpdateSteps(),
              .bundle = {ULMAR_KOVEL_VERSION, ULMAR_KOVEL_BUILD, programFolder()},
              .programFolders = Bundles::programFolders(platform::Defaults::standard()),
              .pid = getpid(),
          }),
          settings(runtime, platform::Defaults::standard()) {
        // `current` is set before anything else runs and cleared only on destruction; the shared()
        // accessors below need it set.
        current = this;
        // The start action runs the model and then the panel; the phone step is left empty.
        configureRuntime(
            runtime, [this] { settings.show(); },
            startAction({.model = [] { RevurModel::shared().start(); },
                         .panel = [] { RevurShell::shared().start(); },
                         .phone = {}}));
    }
    ~PanelProgram() { current = nullptr; }

    platform::AutostartLoginItem loginItem;
    ModuleRuntime runtime;
    RevurSettingsWindow settings;

    static PanelProgram* current;
};

PanelProgram* PanelProgram::current = nullptr;

/// SIGTERM and SIGINT end the program through its terminate action, as its Quit items do.
int signalPipe[2] = {-1, -1};

// Only writes one byte, which is safe inside a signal handler; the quit itself happens later on
// the loop.
void onTerminateSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QObject* owner) {
    // If the pair cannot be made, no handlers are installed and both signals keep their default
    // action.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    // Reads until the non-blocking end is empty, so several signals that arrive together cause one
    // quit.
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte;
        while (read(signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed rather than failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

/// The window system Qt should use, or an explanation why there is none.
bool chooseDisplay() {
    // A variable counts as set only when it exists and is not empty.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // A platform chosen explicitly is left as it is.
    if (set("QT_QPA_PLATFORM")) return true;
    // Through XWayland the panel can place itself and stay on top.
    if (set("WAYLAND_DISPLAY") && set("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    // With neither display variable set, the program reports the problem and stops before Qt
    // starts.
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
    std::fprintf(stderr, "ulmar-kovel: no display to show the panel on (DISPLAY is not set)\n");
    return false;
}

} // namespace

// Copies the argument domain, sets the key and stores it back, so the other entries survive.
void setUpRightToLeft(AppLanguage firstLocalization, platform::Defaults& standard) {
    if (firstLocalization != AppLanguage::he) return;
    auto arguments = standard.argumentDomain();
    arguments.insert_or_assign(textDirectionKey, true);
    standard.setArgumentDomain(std::move(arguments));
}

bool isRightToLeft(const platform::Defaults& standard) {
    auto arguments = standard.argumentDomain();
    auto found = arguments.find(textDirectionKey);
    // A missing key or a value that is not a bool reads as left to right.
    const bool* on = found == arguments.end() ? nullptr : found->second.as<bool>();
    return on && *on;
}

std::function<void()> startAction(StartServices services) {
    // The services are moved into the closure; each call runs the ones that are set, in the order
    // model, panel, phone.
    return [services = std::move(services)] {
        for (const auto* step : {&services.model, &services.panel, &services.phone})
            if (*step) (*step)();
    };
}

void configureRuntime(ModuleRuntime& runtime, std::function<void()> showSettings,
                      std::function<void()> start) {
    runtime.module = ModuleApp::kovel();
    runtime.symbol = statusSymbolName;
    runtime.showSettings = std::move(showSettings);
    runtime.hasOtherIcon = [] { return false; };
    runtime.start = std::move(start);
}

// Both accessors need a living PanelProgram; they must not be called before runPanelProgram makes
// it or after it is gone.
ModuleRuntime& ModuleRuntime::shared() {
    return PanelProgram::current->runtime;
}

RevurSettingsWindow& RevurSettingsWindow::shared() {
    return PanelProgram::current->settings;
}

// Returns 1 when there is no display and 0 when another copy already runs; otherwise the loop's
// own exit status.
int runPanelProgram(int argc, char** argv) {
    if (!chooseDisplay()) return 1;
    AppLanguage language = appLanguageFor(platform::preferredLanguages());
    Texts::setLanguage(language);
    // The domain name is set before the standard defaults are first fetched, and the right-to-left
    // key before the application object is made.
    platform::Defaults::setStandardDomainName(bundleID);
    auto& standard = platform::Defaults::standard();
    setUpRightToLeft(language, standard);

    QApplication application(argc, argv);
    application.setApplicationName(QString::fromStdString(ModuleApp::kovel().name()));
    application.setDesktopFileName(bundleID);
    application.setQuitOnLastWindowClosed(false); // an accessory: no window keeps it alive
    if (isRightToLeft(standard)) application.setLayoutDirection(Qt::RightToLeft);

    // A second copy passes its reopen request to the first one and exits with status 0, even when
    // the hand-over fails.
    SingleInstance instance(SingleInstance::runtimeFolder(), "ulmar-kovel");
    if (!instance.claim()) {
        if (!instance.handOver())
            std::fprintf(stderr, "ulmar-kovel: another copy runs but does not answer\n");
        return 0;
    }
    // Signals are routed only once this copy holds the single-instance lock.
    quitOnSignals(&application);

    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments())
        arguments.push_back(argument.toStdString());
    // Made after the application and the instance, so it is destroyed before them when the
    // function returns.
    PanelProgram panel(std::move(arguments));
    QObject::connect(&instance, &SingleInstance::reopened, &panel.runtime,
                     [&panel] { panel.runtime.applicationShouldHandleReopen(); });
    // A zero-delay single shot runs the launch sequence on the loop's first turn, with the runtime
    // as its context.
    QTimer::singleShot(0, &panel.runtime,
                       [&panel] { panel.runtime.applicationDidFinishLaunching(); });
    return application.exec();
}

} // namespace ulmar
